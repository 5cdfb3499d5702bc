// The frame every export runs in: the handler ladder, the session-table test,
// handle checks, and calls that reach a session still being built or given up.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kavrel/kavrel.h"
#include "source/kavrel/dispatch_globals.h"
#include "tests/support/fake_services_fixture.h"

namespace kavrel_test {
namespace {

using FrameTest = FakeServicesTest;

struct LadderCase {
  const char* what;
  Reply reply;
  int32_t expected;
};

std::vector<LadderCase> ladderCases() {
  return {
      {"a negative code in the operation status", Reply().status(-61024), -61024},
      {"an error exception with its code", Reply().throws(Throw::kError, -61025), -61025},
      {"an error exception with code 0", Reply().throws(Throw::kError, 0), kStatusInternalError},
      {"an error exception with a warning code", Reply().throws(Throw::kError, 61003),
       kStatusInternalError},
      {"std::bad_alloc", Reply().throws(Throw::kBadAlloc), kStatusOutOfMemory},
      {"std::invalid_argument", Reply().throws(Throw::kInvalidArgument), kStatusInvalidParameter},
      {"std::bad_cast", Reply().throws(Throw::kBadCast), kStatusTypeMismatch},
      {"std::system_error", Reply().throws(Throw::kSystemError), kStatusSystemError},
      {"another std::exception", Reply().throws(Throw::kRuntimeError), kStatusInternalError},
      {"a throw unrelated to std::exception", Reply().throws(Throw::kNonStd), kStatusInternalError},
      // The operation threw after reporting an error: the exception decides, and
      // the reported code is not raised on top of it.
      {"a throw after an error was reported", Reply().status(-61026).throws(Throw::kBadAlloc),
       kStatusOutOfMemory},
      {"a warning in the operation status", Reply().status(61500), kStatusSuccess},
  };
}

// Every way out of an operation, through a shared call (with an output that must
// stay untouched) and through an exclusive one. The session stays usable, and no
// use of the entry is left behind: the final close would wait forever.
TEST_F(FrameTest, HandlerLadderTurnsEveryEscapeIntoItsCode) {
  const OpenedSession s = openSession();
  for (const LadderCase& c : ladderCases()) {
    SCOPED_TRACE(c.what);
    s.fake->script("reset", c.reply);
    EXPECT_STATUS(c.expected, KavrelDll_Reset(s.handle));

    uint32_t value = 0xC0FFEE;
    Reply read = c.reply;
    s.fake->script("readU32", read.returns(uint32_t{7}));
    EXPECT_STATUS(c.expected, KavrelDll_ReadU32(s.handle, 0, &value));
    EXPECT_EQ(c.expected < 0 ? 0xC0FFEEu : 7u, value);

    s.fake->script("download", c.reply);
    EXPECT_STATUS(c.expected, KavrelDll_Download(s.handle));

    EXPECT_STATUS(kStatusSuccess, KavrelDll_Reset(s.handle));
  }
  EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(s.handle, 0));
  expectNothingLive();
}

// Until the first open no export that takes a session does anything, and none of
// them initialises the library.
TEST_F(FrameTest, EverySessionCallFailsBeforeTheFirstOpen) {
  const KavrelSession h = FakeServices::makeHandle(0, 1);
  uint32_t state = 5;
  uint32_t value = 5;
  int32_t indexes[2] = {3, 3};
  uint32_t count = 9;
  KavrelSession child = 77;
  const char* names[] = {"a"};
  const uint32_t values[] = {1};
  const int32_t flags[] = {0};
  EXPECT_STATUS(kStatusInvalidSession, KavrelDll_Close(h, 0));
  EXPECT_STATUS(kStatusInvalidSession, KavrelDll_Download(h));
  EXPECT_STATUS(kStatusInvalidSession, KavrelDll_Run(h, 0));
  EXPECT_STATUS(kStatusInvalidSession, KavrelDll_Abort(h));
  EXPECT_STATUS(kStatusInvalidSession, KavrelDll_Reset(h));
  EXPECT_STATUS(kStatusInvalidSession, KavrelDll_GetFpgaViState(h, &state));
  EXPECT_STATUS(kStatusInvalidParameter, KavrelDll_GetFpgaViState(h, nullptr));
  EXPECT_STATUS(kStatusInvalidSession, KavrelDll_ReadU32(h, 0, &value));
  EXPECT_STATUS(kStatusInvalidSession, KavrelDll_WriteU32(h, 0, 1));
  EXPECT_STATUS(kStatusInvalidSession, KavrelDll_AddResources(h, names, values, flags, 1));
  EXPECT_STATUS(kStatusInvalidSession, KavrelDll_GetSessionIndexes(h, indexes, 2, &count));
  EXPECT_STATUS(kStatusInvalidSession, KavrelDll_OpenResource(h, 0, 0, &child));
  EXPECT_STATUS(kStatusInvalidSession, KavrelDll_OpenResource(h, 0, 0, nullptr));
  EXPECT_EQ(5u, state);
  EXPECT_EQ(5u, value);
  EXPECT_EQ(3, indexes[0]);
  EXPECT_EQ(9u, count);
  EXPECT_EQ(77u, child);
  EXPECT_TRUE(fakes().calls().empty()) << fakes().describeCalls();
}

// Handles that name no open session, on every access kind. None of them leaves a
// use of the real session's entry behind.
TEST_F(FrameTest, HandlesThatNameNoOpenSessionAreRefused) {
  const OpenedSession s = openSession();
  ASSERT_EQ(FakeServices::makeHandle(0, 1), s.handle);
  const KavrelSession bad[] = {
      FakeServices::makeHandle(0, 0),            // tag 0
      FakeServices::makeHandle(0, 2),            // the slot's tag differs
      FakeServices::makeHandle(0, 2) | 0x4000u,  // the same, resource-flagged
      FakeServices::makeHandle(3, 1),            // a free slot of the first block
      FakeServices::makeHandle(1000, 1),         // a block that was never made
      FakeServices::makeHandle(0xFFFF, 0xFFF),   // the last slot there could be
  };
  const size_t callsBefore = s.fake->calls().size();
  for (const KavrelSession h : bad) {
    SCOPED_TRACE(::testing::Message() << "handle 0x" << std::hex << h);
    uint32_t value = 5;
    int32_t indexes[1] = {3};
    uint32_t count = 9;
    KavrelSession child = 77;
    const char* names[] = {"a"};
    const uint32_t values[] = {1};
    const int32_t flags[] = {0};
    EXPECT_STATUS(kStatusInvalidSession, KavrelDll_ReadU32(h, 0, &value));
    EXPECT_STATUS(kStatusInvalidSession, KavrelDll_Run(h, 0));
    EXPECT_STATUS(kStatusInvalidSession, KavrelDll_Download(h));
    EXPECT_STATUS(kStatusInvalidSession, KavrelDll_AddResources(h, names, values, flags, 1));
    EXPECT_STATUS(kStatusInvalidSession, KavrelDll_GetSessionIndexes(h, indexes, 1, &count));
    EXPECT_STATUS(kStatusInvalidSession, KavrelDll_OpenResource(h, 0, 0, &child));
    EXPECT_STATUS(kStatusInvalidSession, KavrelDll_Close(h, 0));
    EXPECT_EQ(5u, value);
    EXPECT_EQ(0u, child);
    // The session indexes clear the caller's array on every failure inside the call.
    EXPECT_EQ(-1, indexes[0]);
    EXPECT_EQ(9u, count);
  }
  EXPECT_EQ(callsBefore, s.fake->calls().size()) << fakes().describeCalls();

  // The bits the table does not examine (15, 13, 12) do not change the entry.
  uint32_t value = 0;
  s.fake->script("readU32", Reply().returns(uint32_t{42}));
  EXPECT_STATUS(kStatusSuccess, KavrelDll_ReadU32(s.handle | 0xB000u, 3, &value));
  EXPECT_EQ(42u, value);

  EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(s.handle, 0));
  expectNothingLive();
}

// An entry that holds the handle's tag but no session object: what a call on a
// guessed handle finds in the moment between the table's insert and the open
// taking the entry for itself. Nothing may reach a missing object.
TEST_F(FrameTest, EntryWithoutSessionObjectIsRefused) {
  int32_t index = -1;
  ASSERT_STATUS(kStatusSuccess, KavrelDll_GetResourceIndex("init", &index));
  const KavrelSession h = FakeServices::makeHandle(5, 9);
  trevo::FpgaSessionTableEntry& entry = *trevo::sessionTable()->insert(h).entry;
  ASSERT_EQ(nullptr, entry.wrapper());

  uint32_t value = 5;
  uint32_t state = 5;
  int32_t indexes[1] = {3};
  uint32_t count = 9;
  KavrelSession child = 77;
  const char* names[] = {"a"};
  const uint32_t values[] = {1};
  const int32_t flags[] = {0};
  EXPECT_STATUS(kStatusInvalidSession, KavrelDll_ReadU32(h, 0, &value));
  EXPECT_STATUS(kStatusInvalidSession, KavrelDll_WriteU32(h, 0, 1));
  EXPECT_STATUS(kStatusInvalidSession, KavrelDll_Run(h, 0));
  EXPECT_STATUS(kStatusInvalidSession, KavrelDll_GetFpgaViState(h, &state));
  EXPECT_STATUS(kStatusInvalidSession, KavrelDll_Download(h));
  EXPECT_STATUS(kStatusInvalidSession, KavrelDll_AddResources(h, names, values, flags, 1));
  EXPECT_STATUS(kStatusInvalidSession, KavrelDll_GetSessionIndexes(h, indexes, 1, &count));
  EXPECT_STATUS(kStatusInvalidSession, KavrelDll_OpenResource(h, 0, 0, &child));
  // A close does not take the slot or the handle from the open that owns them.
  EXPECT_STATUS(kStatusInvalidSession, KavrelDll_Close(h, 0));
  EXPECT_EQ(trevo::handleTag(h), entry.tag());
  EXPECT_EQ(0u, fakes().count("trevosession_ReleaseSessionHandle"));
  EXPECT_EQ(0u, fakes().count("trevosession_GetSessionHandle"));
  EXPECT_TRUE(entry.resources().indexes().empty())
      << "resources were added to a half-built session";
  EXPECT_EQ(5u, value);
  EXPECT_EQ(5u, state);
  entry.setTag(0);
}

// A call or a close on the handle of an open still in progress waits for the
// open, and then finds either the complete session or no session at all.
TEST_F(FrameTest, CallsOnTheHandleOfAnOpenInProgressWaitForIt) {
  for (const bool openSucceeds : {true, false}) {
    SCOPED_TRACE(openSucceeds ? "the open succeeds" : "the open fails");
    fakes().reset();
    auto gate = std::make_shared<Gate>();
    const auto fake = fakes().prepareSession();
    fakes().script("trevodevenum_getFpgaSession",
                   Reply().blockOn(gate).status(openSucceeds ? 0 : -61000));

    KavrelSession opened = 0;
    KavrelStatus openStatus = 1;
    std::thread opener(
        [&] { openStatus = KavrelDll_Open("fake.bitfile", nullptr, "fake0", 0, &opened); });
    ASSERT_TRUE(gate->waitForArrivals(1));
    const KavrelSession h = fakes().lastCall("trevosession_GetSessionHandle").u("handed");

    KavrelStatus readStatus = 1;
    KavrelStatus closeStatus = 1;
    uint32_t value = 0;
    std::thread reader([&] { readStatus = KavrelDll_ReadU32(h, 0, &value); });
    std::thread closer([&] { closeStatus = KavrelDll_Close(h, 0); });
    // Give both a chance to reach the entry while the open holds it; the outcome
    // below must be the same whether they did or not.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gate->open();
    opener.join();
    reader.join();
    closer.join();

    if (openSucceeds) {
      EXPECT_STATUS(kStatusSuccess, openStatus);
      EXPECT_STATUS(kStatusSuccess, closeStatus);
      const RecordedCall open = fake->lastCall("open");
      const RecordedCall close = fake->lastCall("close");
      EXPECT_GT(close.seq, open.endSeq) << fakes().describeCalls();
      // The read ran on the complete session before the close, or found it closed.
      if (readStatus == kStatusSuccess) {
        ASSERT_EQ(1u, fake->count("readU32"));
        EXPECT_GT(fake->lastCall("readU32").seq, open.endSeq);
        EXPECT_LT(fake->lastCall("readU32").endSeq, close.seq);
      } else {
        EXPECT_STATUS(kStatusInvalidSession, readStatus);
        EXPECT_EQ(0u, fake->count("readU32"));
      }
    } else {
      EXPECT_STATUS(-61000, openStatus);
      EXPECT_EQ(0u, opened);
      EXPECT_STATUS(kStatusInvalidSession, readStatus);
      EXPECT_STATUS(kStatusInvalidSession, closeStatus);
      EXPECT_EQ(0u, fakes().count("close"));
    }
    expectNothingLive();
    for (const std::string& a : fakes().anomalies()) ADD_FAILURE() << a;
  }
}

}  // namespace
}  // namespace kavrel_test
