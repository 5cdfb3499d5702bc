// Opening (with its rollback and the fallback through the server), closing,
// downloading, running and the image's state.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kavrel/kavrel.h"
#include "support/fake_services_fixture.h"

namespace kavrel_test {
namespace {

using LifecycleTest = FakeServicesTest;

// Tests script this negative status into a service or a session object and expect the export to
// return it unchanged. The sign matters: the same number as +61000 appears below as a warning and
// has a different outcome.
constexpr int32_t kServiceError = -61000;

// The bitfile and signature are fixed so that a test varies only the resource and the attribute.
// OpenBuildsTheSessionInOrder compares both strings with what reaches the session object, so they
// have to change together with that test.
KavrelStatus openOn(const char* resource, KavrelSession* session, uint32_t attribute = 0) {
  return KavrelDll_Open("image.bitfile", "sig", resource, attribute, session);
}

// The services and the session object record their calls with a running seq, and the test reads
// the order of the open from those numbers. The handle has to come first because the registration
// of the traditional session is made under it.
TEST_F(LifecycleTest, OpenBuildsTheSessionInOrder) {
  const auto fake = fakes().prepareSession(3);
  KavrelSession session = 0;
  ASSERT_STATUS(kStatusSuccess, openOn("RIO7", &session, 0x25));

  const RecordedCall handle = fakes().lastCall("trevosession_GetSessionHandle");
  EXPECT_EQ(handle.u("handed"), session);
  const RecordedCall get = fakes().lastCall("trevodevenum_getFpgaSession");
  EXPECT_EQ("RIO7", get.s("resource"));
  EXPECT_EQ(1, get.i("reserved"));
  EXPECT_EQ(0, fake->lastCall("getTraditionalSession").i("reserved"));
  const RecordedCall populate = fakes().lastCall("TrevoSrv_populate_traditionalSession");
  EXPECT_EQ(session, populate.u("handle"));
  EXPECT_EQ(static_cast<const void*>(fake->traditional()), populate.p("traditional"));
  const RecordedCall open = fake->lastCall("open");
  EXPECT_EQ("image.bitfile", open.s("bitfile"));
  EXPECT_EQ("sig", open.s("signature"));
  EXPECT_EQ(0x25u, open.u("attribute"));
  // The comparisons chain into one order: handle, enumerator, getTraditionalSession, registration,
  // open. The bitfile is opened last, once everything that a rollback would have to undo is
  // already in place.
  EXPECT_LT(handle.seq, get.seq);
  EXPECT_LT(get.seq, fake->lastCall("getTraditionalSession").seq);
  EXPECT_LT(fake->lastCall("getTraditionalSession").seq, populate.seq);
  EXPECT_LT(populate.seq, open.seq);
  // The server is only a fallback, so an open that the enumerator satisfies must not touch it.
  EXPECT_EQ(0u, fakes().count("TrevoSrv_open_IFpgaSession"));

  // A NULL signature is passed on as it is.
  KavrelSession second = 0;
  // From here lastSession() means the second session, while the first one is still reached through
  // the variable fake.
  fakes().prepareSession(3);
  ASSERT_STATUS(kStatusSuccess, KavrelDll_Open("b", nullptr, "RIO8", 0, &second));
  EXPECT_TRUE(fakes().lastSession()->lastCall("open").isNull("signature"));
  EXPECT_NE(session, second);

  // Reading through the first handle after the second open shows that each handle still leads to
  // its own object: 99 is scripted on the first session only.
  uint32_t value = 0;
  fake->script("readU32", Reply().returns(uint32_t{99}));
  EXPECT_STATUS(kStatusSuccess, KavrelDll_ReadU32(session, 4, &value));
  EXPECT_EQ(99u, value);
}

// With no place for the handle, the open can only refuse. With one, it is set to 0 before the
// other pointers are refused; the starting value 1234 tells a cleared output from an untouched
// one. The empty call list shows that a refused open does not even initialise the services.
TEST_F(LifecycleTest, OpenTestsItsPointersBeforeAnythingElse) {
  KavrelSession session = 1234;
  EXPECT_STATUS(kStatusInvalidParameter, KavrelDll_Open("b", nullptr, "r", 0, nullptr));
  EXPECT_STATUS(kStatusInvalidParameter, KavrelDll_Open(nullptr, nullptr, "r", 0, &session));
  EXPECT_EQ(0u, session);
  session = 1234;
  EXPECT_STATUS(kStatusInvalidParameter, KavrelDll_Open("b", nullptr, nullptr, 0, &session));
  EXPECT_EQ(0u, session);
  EXPECT_TRUE(fakes().calls().empty()) << fakes().describeCalls();
}

// One row of the table below. The op does more than name the place to script: together with
// expected it decides which clean-up the loop demands, so a new row has to fit the tests on op
// further down.
struct FailurePoint {
  const char* what;
  const char* op;  // scripted on the services, or on the session object
  bool onSession;
  Reply reply;
  int32_t expected;
};

// Every point where an open can fail gives back everything it took: the handle,
// the slot, the session object (released, not closed), the traditional session
// and its registration.
TEST_F(LifecycleTest, FailedOpenLeavesNothingBehind) {
  // The rows follow the course of an open. A warning on the handle counts as an internal error,
  // yet the handle was handed out and must go back. Handle (0xFFFF, 1) names a slot the table
  // cannot provide, and (0, 0x77) names the slot the keeper occupies, so the open must fail
  // without disturbing the keeper.
  const FailurePoint points[] = {
      {"no handle", "trevosession_GetSessionHandle", false, Reply().status(kServiceError),
       kServiceError},
      {"the handle comes with a warning", "trevosession_GetSessionHandle", false,
       Reply().status(61000), kStatusInternalError},
      {"the slot cannot be made", "trevosession_GetSessionHandle", false,
       Reply().returns(FakeServices::makeHandle(0xFFFF, 1)), kStatusSessionTableFull},
      {"the slot holds a session", "trevosession_GetSessionHandle", false,
       Reply().returns(FakeServices::makeHandle(0, 0x77)), kStatusInvalidSession},
      {"no session object", "trevodevenum_getFpgaSession", false, Reply().status(kServiceError),
       kServiceError},
      {"getTraditionalSession fails and still hands an object out", "getTraditionalSession", true,
       Reply().status(kServiceError).outputsOnError(), kServiceError},
      {"the registration fails", "TrevoSrv_populate_traditionalSession", false,
       Reply().status(kServiceError), kServiceError},
      {"open fails", "open", true, Reply().status(kServiceError), kServiceError},
      {"open throws", "open", true, Reply().throws(Throw::kBadAlloc), kStatusOutOfMemory},
      {"open fails and the handle cannot be given back", "open", true,
       Reply().status(kServiceError), kServiceError},
  };
  // A session that stays open in slot 0 throughout.
  const OpenedSession keeper = openSession();
  // The row "the slot holds a session" aims at slot 0, so it tests what it says only while the
  // keeper sits there.
  ASSERT_EQ(FakeServices::makeHandle(0, 1), keeper.handle);
  // The keeper owns live objects of its own, so each failed open is compared with this snapshot
  // and not with zero.
  const LiveObjects base = fakes().live();

  for (const FailurePoint& p : points) {
    SCOPED_TRACE(p.what);
    const auto fake = fakes().prepareSession(3);
    if (p.onSession) {
      fake->script(p.op, p.reply);
    } else {
      fakes().script(p.op, p.reply);
    }
    // The row is recognised by the words "given back" in its text, so rewording it would switch
    // off the scripted release failure. The expected status stays that of the failed open: -61999
    // from the rollback must not replace -61000.
    const bool releaseFails = std::string(p.what).find("given back") != std::string::npos;
    if (releaseFails) {
      fakes().script("trevosession_ReleaseSessionHandle", Reply().status(-61999));
    }
    // The counts accumulate over all rows, since the fakes are not reset inside the loop; only the
    // difference from these values belongs to the failed open.
    const size_t released = fakes().count("trevosession_ReleaseSessionHandle");
    const size_t unpopulated = fakes().count("TrevoSrv_unpopulate_traditionalSession");
    KavrelSession session = 1234;
    EXPECT_STATUS(p.expected, openOn("RIO0", &session));
    EXPECT_EQ(0u, session);

    const LiveObjects now = fakes().live();
    // The double forgets a handle even when its release reports a failure.
    EXPECT_EQ(base.handles, now.handles);
    EXPECT_EQ(base.sessions, now.sessions);
    EXPECT_EQ(base.traditional, now.traditional);
    EXPECT_EQ(base.populated, now.populated) << fakes().describeCalls();
    // False only for the first row, where the service fails with kServiceError and hands nothing
    // out. The warning row has the same op but expects kStatusInternalError, so it counts as
    // having a handle and needs one release.
    const bool gotHandle =
        std::string(p.op) != "trevosession_GetSessionHandle" || p.expected != kServiceError;
    EXPECT_EQ(released + (gotHandle ? 1 : 0), fakes().count("trevosession_ReleaseSessionHandle"));
    // A session still in state kPrepared was never handed to the open, as when the handle or the
    // slot already failed, and so there is nothing to release.
    if (fake->state() != FakeFpgaSession::State::kPrepared) {
      EXPECT_EQ(FakeFpgaSession::State::kReleased, fake->state());
      EXPECT_EQ(0u, fake->count("close"));
      // The object goes before the handle.
      EXPECT_LT(fake->lastCall("release").seq,
                fakes().lastCall("trevosession_ReleaseSessionHandle").seq);
    }
    // The traditional session exists only once getTraditionalSession has handed it out, which
    // includes the row where that call reports an error as well.
    if (fake->traditional() != nullptr) {
      EXPECT_TRUE(fake->traditional()->released());
    }
    if (std::string(p.op) == "TrevoSrv_populate_traditionalSession" ||
        std::string(p.op) == "open") {
      // A registration, even a failed one, is undone before its object is released.
      EXPECT_EQ(unpopulated + 1, fakes().count("TrevoSrv_unpopulate_traditionalSession"));
      EXPECT_LT(fakes().lastCall("TrevoSrv_unpopulate_traditionalSession").seq,
                fakes().lastCall("ITraditionalSession::release").seq);
    } else {
      // These rows stop before the registration, so undoing one here would be a call for something
      // that was never registered.
      EXPECT_EQ(unpopulated, fakes().count("TrevoSrv_unpopulate_traditionalSession"));
    }
    // The slot the failed open used is free again: the next open gets it.
    KavrelSession next = 0;
    ASSERT_STATUS(kStatusSuccess, openOn("RIO1", &next));
    // Slot 0 is the keeper's, so slot 1 is the lowest a new session can have. The reset then shows
    // that the session in it answers calls.
    EXPECT_EQ(1u, trevo::handleSlot(next));
    ASSERT_STATUS(kStatusSuccess, KavrelDll_Reset(next));
    ASSERT_STATUS(kStatusSuccess, KavrelDll_Close(next, 0));
  }
  ASSERT_STATUS(kStatusSuccess, KavrelDll_Close(keeper.handle, 0));
  expectNothingLive();
}

// A failed open frees its slot before it gives the handle back: while the
// session-handle service takes its time over that release, a call on the dead
// handle already fails instead of waiting, and a new open that the service hands
// the same slot completes.
TEST_F(LifecycleTest, FailedOpenFreesTheSlotBeforeTheHandleIsGivenBack) {
  // The index is needed before the table of cases because the second lambda captures it. The check
  // inside is an EXPECT because a fatal ASSERT cannot be used in a function that returns a value.
  const int32_t nameIndex = [] {
    int32_t index = -1;
    EXPECT_STATUS(kStatusSuccess, KavrelDll_GetResourceIndex("rollback:name:x", &index));
    return index;
  }();
  // Both ways to open a session are covered. Each case fails after its handle was handed out, so
  // each has a slot to free and a handle to give back.
  struct Case {
    const char* what;
    std::function<KavrelStatus(const OpenedSession& parent, KavrelSession*)> failingOpen;
  } cases[] = {
      {"KavrelDll_Open whose bitfile open fails",
       [](const OpenedSession&, KavrelSession* s) {
         fakes().prepareSession(3)->script("open", Reply().status(kServiceError));
         return openOn("RIO0", s);
       }},
      {"KavrelDll_OpenResource whose child cannot be made",
       [nameIndex](const OpenedSession& parent, KavrelSession* s) {
         parent.fake->script("createResourceSession", Reply().status(kServiceError));
         return KavrelDll_OpenResource(parent.handle, 0, nameIndex, s);
       }},
  };
  const OpenedSession parent = openSession();
  // The limit turns a call that waits for the blocked release into a failed expectation instead of
  // a test that hangs.
  constexpr auto kLimit = std::chrono::seconds(20);
  // Both handles of a case share slot 3 and differ only in the tag: 0x21 and 0x22 in the first
  // case, 0x23 and 0x24 in the second. That lets a call on the dead handle be told from one on the
  // session that reuses its slot.
  uint32_t tag = 0x20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const KavrelSession dead = FakeServices::makeHandle(3, ++tag);
    const KavrelSession reused = FakeServices::makeHandle(3, ++tag);
    fakes().script("trevosession_GetSessionHandle", Reply().returns(dead));
    auto gate = std::make_shared<Gate>();
    // The gate stops the failed open in the middle of giving its handle back, which is the moment
    // the test wants to look at. The open therefore needs a thread of its own.
    fakes().script("trevosession_ReleaseSessionHandle", Reply().blockOn(gate));

    auto failed = std::async(std::launch::async, [&] {
      KavrelSession s = 1234;
      const KavrelStatus status = c.failingOpen(parent, &s);
      return std::make_pair(status, s);
    });
    ASSERT_TRUE(gate->waitForArrivals(1)) << "the failed open never gave its handle back";

    auto reset = std::async(std::launch::async, [&] { return KavrelDll_Reset(dead); });
    // The result is stored before the gate opens. Asked afterwards, a reset that had been waiting
    // for the release would have finished too and would look the same.
    const bool resetReturned = reset.wait_for(kLimit) == std::future_status::ready;
    fakes().prepareSession(3);
    // The service is made to hand out slot 3 again while the old handle is still being released,
    // so this open succeeds only if the slot is already free.
    fakes().script("trevosession_GetSessionHandle", Reply().returns(reused));
    auto next = std::async(std::launch::async, [&] {
      KavrelSession s = 0;
      const KavrelStatus status = openOn("RIO1", &s);
      return std::make_pair(status, s);
    });
    const bool nextReturned = next.wait_for(kLimit) == std::future_status::ready;
    // Both results above mean something only if the release was still blocked when they were
    // taken; one call inside the gate confirms it.
    EXPECT_EQ(1, gate->inside()) << "the handle's release did not stay blocked";
    gate->open();

    EXPECT_TRUE(resetReturned) << "a call on the dead handle waited for the handle's release";
    EXPECT_STATUS(kStatusInvalidSession, reset.get());
    EXPECT_TRUE(nextReturned) << "an open of the freed slot waited for the old handle's release";
    const auto [nextStatus, nextHandle] = next.get();
    EXPECT_STATUS(kStatusSuccess, nextStatus);
    EXPECT_EQ(reused, nextHandle);
    const auto [failedStatus, failedHandle] = failed.get();
    EXPECT_STATUS(kServiceError, failedStatus);
    EXPECT_EQ(0u, failedHandle);
    // This has to be looked up before the close below, which releases the reused handle and
    // becomes the last call.
    EXPECT_EQ(dead, fakes().lastCall("trevosession_ReleaseSessionHandle").u("handle"));
    ASSERT_STATUS(kStatusSuccess, KavrelDll_Close(reused, 0));
  }
  ASSERT_STATUS(kStatusSuccess, KavrelDll_Close(parent.handle, 0));
  // The name index was taken by the lambda at the top and is not tied to a session, so closing the
  // sessions is not relied on to give it back.
  EXPECT_STATUS(kStatusSuccess, KavrelDll_ReleaseResourceIndex("rollback:name:x"));
  expectNothingLive();
}

TEST_F(LifecycleTest, SessionWithoutTraditionalSessionOpens) {
  // -63193: there is none, and an object handed out alongside is released.
  const auto fake = fakes().prepareSession(3);
  fake->script("getTraditionalSession", Reply().status(kStatusNotSupported).outputsOnError());
  KavrelSession session = 0;
  // kStatusNotSupported from getTraditionalSession is the one failure shown here that does not end
  // the open. In FailedOpenLeavesNothingBehind another negative code from the same call does.
  ASSERT_STATUS(kStatusSuccess, openOn("RIO0", &session));
  EXPECT_EQ(0u, fakes().count("TrevoSrv_populate_traditionalSession"));
  ASSERT_NE(nullptr, fake->traditional());
  EXPECT_TRUE(fake->traditional()->released());
  EXPECT_STATUS(kStatusSuccess, KavrelDll_Abort(session));

  // A success without an object: nothing to register either.
  const auto plain = fakes().prepareSession(3);
  plain->script("getTraditionalSession", Reply().returns(nullptr));
  KavrelSession other = 0;
  ASSERT_STATUS(kStatusSuccess, openOn("RIO1", &other));
  EXPECT_EQ(0u, fakes().count("TrevoSrv_populate_traditionalSession"));

  ASSERT_STATUS(kStatusSuccess, KavrelDll_Close(session, 0));
  ASSERT_STATUS(kStatusSuccess, KavrelDll_Close(other, 0));
  // Neither session registered anything, so neither close may undo a registration.
  EXPECT_EQ(0u, fakes().count("TrevoSrv_unpopulate_traditionalSession"));
  expectNothingLive();
}

// One row scripts up to three failures in the order an open meets them. Reply() and 0 stand for
// success at their step.
struct FallbackCase {
  int32_t enumerator;  // what trevodevenum_getFpgaSession reports
  Reply server;        // TrevoSrv_open_IFpgaSession
  int32_t serverOpen;  // the open of the server's object
  int32_t expected;
};

// Enumerator failures that send the open through the server, and which status
// the caller hears.
TEST_F(LifecycleTest, FallbackThroughTheServer) {
  // When both attempts report a fallback code, the caller hears one of the two: B then A gives B,
  // A then C gives A, C then B gives B. The last row shows that a fallback code from the open of
  // the server's object is weighed in the same way. A status outside these codes, such as -61500
  // or -61600, replaces the enumerator's.
  const FallbackCase cases[] = {
      {kStatusOpenFallbackC, Reply(), 0, kStatusSuccess},
      {kStatusOpenFallbackB, Reply(), 0, kStatusSuccess},
      {kStatusOpenFallbackA, Reply(), 0, kStatusSuccess},
      {kStatusOpenFallbackB, Reply().status(kStatusOpenFallbackA), 0, kStatusOpenFallbackB},
      {kStatusOpenFallbackA, Reply().status(kStatusOpenFallbackC), 0, kStatusOpenFallbackA},
      {kStatusOpenFallbackC, Reply().status(kStatusOpenFallbackB), 0, kStatusOpenFallbackB},
      {kStatusOpenFallbackB, Reply().status(-61500), 0, -61500},
      {kStatusOpenFallbackB, Reply(), -61600, -61600},
      {kStatusOpenFallbackA, Reply(), kStatusOpenFallbackC, kStatusOpenFallbackA},
  };
  for (const FallbackCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "enumerator " << c.enumerator << ", expected " << c.expected);
    // The reset clears the recorded calls, so the counts below belong to this row alone.
    fakes().reset();
    fakes().script("trevodevenum_getFpgaSession", Reply().status(c.enumerator));
    fakes().script("TrevoSrv_open_IFpgaSession", c.server);
    const auto fake = fakes().prepareSession(3);
    fake->script("open", Reply().status(c.serverOpen));

    KavrelSession session = 1234;
    EXPECT_STATUS(c.expected, openOn("RIO3", &session));
    // The attempt through the server takes a handle of its own instead of keeping the
    // enumerator's. The check is fatal because the next line indexes the second call.
    ASSERT_EQ(2u, fakes().count("trevosession_GetSessionHandle"));
    const RecordedCall second = fakes().calls("trevosession_GetSessionHandle")[1];
    const RecordedCall server = fakes().lastCall("TrevoSrv_open_IFpgaSession");
    EXPECT_EQ("RIO3", server.s("resource"));
    EXPECT_EQ(second.u("handed"), server.u("handle"));
    // The server's sessions have no traditional session.
    EXPECT_EQ(0u, fake->count("getTraditionalSession"));
    if (c.expected == kStatusSuccess) {
      EXPECT_EQ(second.u("handed"), session);
      // Two handles were handed out and one is live, so the first attempt's handle has been given
      // back by the time the open returns.
      EXPECT_EQ(1u, fakes().live().handles);
      EXPECT_STATUS(kStatusSuccess, KavrelDll_Run(session, 0));
      EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(session, 0));
    } else {
      EXPECT_EQ(0u, session);
    }
    expectNothingLive();
  }

  // Any other enumerator failure is final.
  fakes().reset();
  fakes().script("trevodevenum_getFpgaSession", Reply().status(-63039));
  KavrelSession session = 1234;
  EXPECT_STATUS(-63039, openOn("RIO3", &session));
  EXPECT_EQ(0u, fakes().count("TrevoSrv_open_IFpgaSession"));
  // A single handle was requested, so a final failure does not even begin the second attempt.
  EXPECT_EQ(1u, fakes().count("trevosession_GetSessionHandle"));
  expectNothingLive();
}

TEST_F(LifecycleTest, SessionBeyondTheFirstBlockWarnsAndWorks) {
  // With 16 entries to a block, slot 15 is the last of the first block, slot 17 lies in the second
  // (17 / 16 = 1) and slot 40 in the third (40 / 16 = 2).
  fakes().setBlockSize(16);
  struct Case {
    uint32_t slot;
    int32_t expected;
  } cases[] = {
      {15, kStatusSuccess}, {17, kStatusSessionTableGrown}, {40, kStatusSessionTableGrown}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "slot " << c.slot);
    const auto fake = fakes().prepareSession(3);
    fakes().script("trevosession_GetSessionHandle",
                   Reply().returns(FakeServices::makeHandle(c.slot, 3)));
    KavrelSession session = 0;
    // kStatusSessionTableGrown comes with a valid session: the handle is set, and the caller must
    // use and close it as after a plain success.
    ASSERT_STATUS(c.expected, openOn("RIO0", &session));
    EXPECT_EQ(FakeServices::makeHandle(c.slot, 3), session);
    uint32_t value = 0;
    fake->script("readU32", Reply().returns(uint32_t{5}));
    EXPECT_STATUS(kStatusSuccess, KavrelDll_ReadU32(session, 0, &value));
    EXPECT_EQ(5u, value);
    EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(session, 0));
  }
  // The warning does not hide a failure of the same open.
  fakes().prepareSession(3)->script("open", Reply().status(kServiceError));
  // Slot 50 lies in the fourth block (50 / 16 = 3), which no earlier case used, so the warning
  // would be due here as well; the failure of the open has to win.
  fakes().script("trevosession_GetSessionHandle", Reply().returns(FakeServices::makeHandle(50, 3)));
  KavrelSession session = 1;
  EXPECT_STATUS(kServiceError, openOn("RIO0", &session));
  EXPECT_EQ(0u, session);
  expectNothingLive();
}

// The table's block size comes from the host; 0 could hold no session.
TEST_F(LifecycleTest, BlockSizeZeroIsRefusedAndTheNextOpenRetries) {
  // The refusal comes partway through initialisation: the enumerator is finalised again and the
  // session service is never initialised. A read afterwards is refused just as it is before any
  // open.
  fakes().setBlockSize(0);
  KavrelSession session = 1;
  EXPECT_STATUS(kStatusSessionTableFull, openOn("RIO0", &session));
  EXPECT_EQ(0u, session);
  EXPECT_EQ(1u, fakes().count("trevodevenum_finalize"));
  EXPECT_EQ(0u, fakes().count("trevosession_initialize"));
  uint32_t value = 0;
  EXPECT_STATUS(kStatusInvalidSession,
                KavrelDll_ReadU32(FakeServices::makeHandle(0, 1), 0, &value));
  expectNothingLive();

  fakes().setBlockSize(4);
  const OpenedSession s = openSession();
  EXPECT_STATUS(kStatusSuccess, s.status);
  // The first initialisation belongs to the refused open and the second to this one, so the
  // failure was undone and not remembered.
  EXPECT_EQ(2u, fakes().count("trevodevenum_initialize"));
}

// A close gives things back in the reverse of the order in which the open took them: registration,
// traditional session, session object, handle. The handle goes last, since the registration is
// undone under it.
TEST_F(LifecycleTest, CloseGivesEverythingBackInOrder) {
  const OpenedSession s = openSession();
  ASSERT_STATUS(kStatusSuccess, KavrelDll_Close(s.handle, 0x31));
  const RecordedCall close = s.fake->lastCall("close");
  EXPECT_EQ(0x31u, close.u("attribute"));
  EXPECT_EQ(FakeFpgaSession::State::kClosed, s.fake->state());
  // A close ends the object's life by itself. Release is the way out for a session that is given
  // up, as after a failed open, and the two must not both happen.
  EXPECT_EQ(0u, s.fake->count("release"));
  const RecordedCall unpopulate = fakes().lastCall("TrevoSrv_unpopulate_traditionalSession");
  EXPECT_EQ(s.handle, unpopulate.u("handle"));
  const RecordedCall release = fakes().lastCall("trevosession_ReleaseSessionHandle");
  EXPECT_EQ(s.handle, release.u("handle"));
  EXPECT_LT(unpopulate.seq, fakes().lastCall("ITraditionalSession::release").seq);
  EXPECT_LT(fakes().lastCall("ITraditionalSession::release").seq, close.seq);
  EXPECT_LT(close.seq, release.seq);
  expectNothingLive();

  // A second close finds nothing and calls nothing.
  const size_t calls = fakes().calls().size();
  EXPECT_STATUS(kStatusInvalidSession, KavrelDll_Close(s.handle, 0));
  EXPECT_EQ(calls, fakes().calls().size());
}

// The slot and the handle are given back whatever the close reports, and its
// failure wins over a failed handle release.
TEST_F(LifecycleTest, CloseFreesSlotAndHandleWhenItFails) {
  // Here release is the status of the handle's release, with 0 for success. In the last row both
  // steps fail, and the caller hears -61700 from the close, not -61800.
  struct Case {
    const char* what;
    Reply close;
    int32_t release;
    int32_t expected;
  } cases[] = {
      {"the close fails", Reply().status(-61700), 0, -61700},
      {"the close throws", Reply().throws(Throw::kRuntimeError), 0, kStatusInternalError},
      {"the handle release fails", Reply(), -61800, -61800},
      {"both fail", Reply().status(-61700), -61800, -61700},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const OpenedSession s = openSession();
    s.fake->script("close", c.close);
    fakes().script("trevosession_ReleaseSessionHandle", Reply().status(c.release));
    EXPECT_STATUS(c.expected, KavrelDll_Close(s.handle, 0));
    EXPECT_EQ(1u, s.fake->count("close"));
    uint32_t value = 0;
    EXPECT_STATUS(kStatusInvalidSession, KavrelDll_ReadU32(s.handle, 0, &value));
    EXPECT_STATUS(kStatusInvalidSession, KavrelDll_Close(s.handle, 0));
    // The count is still 1 after a second KavrelDll_Close, so a failed close cannot be retried:
    // the handle is dead whatever status the first one returned.
    EXPECT_EQ(1u, s.fake->count("close"));
    expectNothingLive();
  }
}

// A close waits until the calls inside the session have returned; calls that come
// while it waits are held back and then find the session gone.
TEST_F(LifecycleTest, CloseWaitsForReadersInside) {
  const OpenedSession s = openSession();
  auto gate = std::make_shared<Gate>();
  // A reply set with script serves a single call; scriptAlways makes every reader stop at the same
  // gate, including the late one if it gets in.
  s.fake->scriptAlways("readU32", Reply().blockOn(gate).returns(uint32_t{11}));

  constexpr int kReaders = 3;
  std::vector<std::thread> readers;
  KavrelStatus readStatus[kReaders];
  uint32_t values[kReaders] = {};
  for (int k = 0; k < kReaders; ++k) {
    // The index k is captured by value because the loop goes on changing it. Each thread writes
    // only its own elements, and they are read after the joins, so no lock is needed.
    readers.emplace_back([&, k] { readStatus[k] = KavrelDll_ReadU32(s.handle, 0, &values[k]); });
  }
  // The close is started only when all three readers are inside the object, so it is certain to
  // find them there.
  ASSERT_TRUE(gate->waitForArrivals(kReaders));

  KavrelStatus closeStatus = 1;
  std::thread closer([&] { closeStatus = KavrelDll_Close(s.handle, 0); });
  // A reader that comes while the close is under way (or, if the close has not
  // begun yet, before it).
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  KavrelStatus lateStatus = 1;
  uint32_t lateValue = 0;
  std::thread late([&] { lateStatus = KavrelDll_ReadU32(s.handle, 0, &lateValue); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // This holds whatever the timing: the gate is still shut, so the readers cannot have left. The
  // sleeps only make it likely that the close and the late reader have reached the session by now.
  EXPECT_EQ(0u, s.fake->count("close")) << "the close went ahead with readers inside";
  gate->open();
  for (auto& t : readers) t.join();
  closer.join();
  late.join();

  EXPECT_STATUS(kStatusSuccess, closeStatus);
  for (int k = 0; k < kReaders; ++k) {
    EXPECT_STATUS(kStatusSuccess, readStatus[k]);
    EXPECT_EQ(11u, values[k]);
  }
  const RecordedCall close = s.fake->lastCall("close");
  for (const RecordedCall& r : s.fake->calls("readU32")) {
    // A call that has not returned has endSeq 0, which would pass the comparison on the next line,
    // so it is ruled out first.
    EXPECT_NE(0u, r.endSeq);
    EXPECT_LT(r.endSeq, close.seq) << "a read was still inside when the object was closed";
  }
  // Both outcomes are right, depending on who came first. If the late reader got in before the
  // close, the object saw 3 + 1 = 4 reads; otherwise it was refused, the object saw 3, and
  // lateValue kept its 0.
  if (lateStatus == kStatusSuccess) {
    EXPECT_EQ(kReaders + 1u, s.fake->count("readU32"));
  } else {
    EXPECT_STATUS(kStatusInvalidSession, lateStatus);
    EXPECT_EQ(0u, lateValue);
    EXPECT_EQ(size_t{kReaders}, s.fake->count("readU32"));
  }
  expectNothingLive();
}

// The session is given up only when the download fails and also raises the flag. With status 61300
// or 0 the flag has no effect: the caller gets success and keeps a session that it must still
// close.
TEST_F(LifecycleTest, DownloadInvalidatesOnlyALostSessionThatFailed) {
  struct Case {
    const char* what;
    Reply download;
    int32_t expected;
    bool dead;
  } cases[] = {
      {"success", Reply(), kStatusSuccess, false},
      {"failure", Reply().status(-61300), -61300, false},
      {"failure that loses the session", Reply().status(-61300).outFlag(true), -61300, true},
      {"warning that reports the session lost", Reply().status(61300).outFlag(true), kStatusSuccess,
       false},
      {"success that reports the session lost", Reply().outFlag(true), kStatusSuccess, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row needs a fresh session, since one of them destroys its own.
    const OpenedSession s = openSession();
    s.fake->script("download", c.download);
    EXPECT_STATUS(c.expected, KavrelDll_Download(s.handle));
    EXPECT_EQ(1u, s.fake->count("download"));
    uint32_t value = 0;
    if (c.dead) {
      // Given up as a failed open is: released, not closed; handle and slot freed.
      EXPECT_EQ(FakeFpgaSession::State::kReleased, s.fake->state());
      EXPECT_TRUE(s.fake->traditional()->released());
      EXPECT_STATUS(kStatusInvalidSession, KavrelDll_ReadU32(s.handle, 0, &value));
      // After such a download the caller has nothing left to close: the handle is already refused,
      // and the object never sees a close.
      EXPECT_STATUS(kStatusInvalidSession, KavrelDll_Close(s.handle, 0));
      EXPECT_EQ(0u, s.fake->count("close"));
    } else {
      EXPECT_STATUS(kStatusSuccess, KavrelDll_ReadU32(s.handle, 0, &value));
      EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(s.handle, 0));
    }
    expectNothingLive();
  }
}

TEST_F(LifecycleTest, RunAbortResetPassCodesAndRunWarns) {
  const OpenedSession s = openSession();
  ASSERT_STATUS(kStatusSuccess, KavrelDll_Run(s.handle, 0x17));
  EXPECT_EQ(0x17u, s.fake->lastCall("run").u("attribute"));

  // The flag turns a successful run into kStatusRunWarning. The order of precedence is a negative
  // status first, then the flag, then plain success.
  s.fake->script("run", Reply().outFlag(true));
  EXPECT_STATUS(kStatusRunWarning, KavrelDll_Run(s.handle, 0));
  // A failure wins over the flag; a warning from the operation itself is dropped.
  s.fake->script("run", Reply().status(-61400).outFlag(true));
  EXPECT_STATUS(-61400, KavrelDll_Run(s.handle, 0));
  s.fake->script("run", Reply().status(61400));
  EXPECT_STATUS(kStatusSuccess, KavrelDll_Run(s.handle, 0));

  s.fake->script("abort", Reply().status(-61401));
  EXPECT_STATUS(-61401, KavrelDll_Abort(s.handle));
  // The scripted failure was used up by the call before, so this one succeeds. The counts of 2 at
  // the end show that every call reached the object and that a failure did not invalidate the
  // session.
  EXPECT_STATUS(kStatusSuccess, KavrelDll_Abort(s.handle));
  s.fake->script("reset", Reply().status(-61402));
  EXPECT_STATUS(-61402, KavrelDll_Reset(s.handle));
  EXPECT_STATUS(kStatusSuccess, KavrelDll_Reset(s.handle));
  EXPECT_EQ(2u, s.fake->count("abort"));
  EXPECT_EQ(2u, s.fake->count("reset"));
}

TEST_F(LifecycleTest, FpgaViStateGoesThroughTheVersionWrapper) {
  // The call exists from interface version 2 on. Versions 0 and 1 are refused without touching the
  // object or the output, and 9 is treated like 2 and 3.
  for (const int32_t version : {0, 1, 2, 3, 9}) {
    SCOPED_TRACE(::testing::Message() << "interface version " << version);
    const OpenedSession s = openSession(version);
    uint32_t state = 0xAB;
    s.fake->script("getFpgaViState", Reply().returns(uint32_t{4}));
    if (version < 2) {
      EXPECT_STATUS(kStatusNotSupported, KavrelDll_GetFpgaViState(s.handle, &state));
      EXPECT_EQ(0xABu, state);
      EXPECT_EQ(0u, s.fake->count("getFpgaViState"));
    } else {
      EXPECT_STATUS(kStatusSuccess, KavrelDll_GetFpgaViState(s.handle, &state));
      EXPECT_EQ(4u, state);
      // The object supplies 6 together with a failure. The caller's variable keeps the 4 from the
      // earlier call, because the output is written only on success.
      s.fake->script("getFpgaViState", Reply().status(-61500).returns(uint32_t{6}));
      EXPECT_STATUS(-61500, KavrelDll_GetFpgaViState(s.handle, &state));
      EXPECT_EQ(4u, state);
    }
    // This holds for versions 0 and 1 too, so the null test comes before the version test; in the
    // other order they would report kStatusNotSupported.
    EXPECT_STATUS(kStatusInvalidParameter, KavrelDll_GetFpgaViState(s.handle, nullptr));
    EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(s.handle, 0));
  }
}

}  // namespace
}  // namespace kavrel_test
