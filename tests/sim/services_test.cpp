// The three service libraries: session handles, the host, the enumerator's and the
// server's name forms, and the register of traditional sessions.
#include <set>
#include <thread>
#include <vector>

#include "sim_test_support.h"
#include "trevodevenum/session_handle.h"

namespace {

using namespace simtest;

// Expects slots 0, 1 and 2 and a count of 3, so it needs a process in which no other handle is
// outstanding. A handle combines a slot with a tag, and the tag tells successive uses of one slot
// apart.
TEST(SimHandles, LowestFreeSlotWithNonZeroTagThatChangesOnReuse) {
  ASSERT_CODE(0, trevosession_initialize());
  uint32_t a = 0, b = 0, c = 0;
  ASSERT_CODE(0, trevosession_GetSessionHandle(&a));
  ASSERT_CODE(0, trevosession_GetSessionHandle(&b));
  ASSERT_CODE(0, trevosession_GetSessionHandle(&c));
  EXPECT_EQ(0u, trevo::handleSlot(a));
  EXPECT_EQ(1u, trevo::handleSlot(b));
  EXPECT_EQ(2u, trevo::handleSlot(c));
  for (uint32_t h : {a, b, c}) {
    EXPECT_NE(0u, trevo::handleTag(h));
    EXPECT_EQ(0u, h & 0xF000) << "bits 12-15 (the resource flag among them) stay clear";
  }
  EXPECT_EQ(3u, kavrelsim_openHandleCount());

  // Freeing the middle handle leaves a hole at slot 1 while 0 and 2 stay taken, so the next handle
  // shows whether the hole is filled before slot 3.
  ASSERT_CODE(0, trevosession_ReleaseSessionHandle(b));
  uint32_t again = 0;
  ASSERT_CODE(0, trevosession_GetSessionHandle(&again));
  EXPECT_EQ(1u, trevo::handleSlot(again)) << "the freed slot is the lowest free one";
  EXPECT_NE(trevo::handleTag(b), trevo::handleTag(again)) << "a reused slot gets a new tag";
  // b and again share slot 1 and differ in their tags, so a release has to compare the tag as
  // well. The next release succeeds only if this one did not free the slot.
  EXPECT_CODE(kSimStatusUnknownHandle, trevosession_ReleaseSessionHandle(b))
      << "the stale handle of the slot's previous use";
  EXPECT_CODE(0, trevosession_ReleaseSessionHandle(again));
  EXPECT_CODE(kSimStatusUnknownHandle, trevosession_ReleaseSessionHandle(again));
  // Slot 0 is still held by a, yet zero is refused: issued handles have a nonzero tag.
  EXPECT_CODE(kSimStatusUnknownHandle, trevosession_ReleaseSessionHandle(0));
  // Flag bits are the caller's: the flagged form gives back the handle issued.
  EXPECT_CODE(0, trevosession_ReleaseSessionHandle(a | 0x4000));
  // The flagged release above already freed this entry, so the plain form is now unknown.
  EXPECT_CODE(kSimStatusUnknownHandle, trevosession_ReleaseSessionHandle(a));
  EXPECT_CODE(kSimStatusUnknownHandle, trevosession_ReleaseSessionHandle(0x00630001));
  EXPECT_CODE(kSimStatusInvalidArgument, trevosession_GetSessionHandle(nullptr));
}

// Taking and returning one handle at a time keeps reusing slot 0, so only the tag moves. The 8190
// rounds are two full cycles of 4095, the number of nonzero 12-bit values, and so include the
// wrap, which must skip 0.
TEST(SimHandles, TagsCycleThroughAllNonZeroValues) {
  std::set<uint32_t> tags;
  uint32_t h = 0;
  for (int i = 0; i < 4095 * 2; ++i) {
    ASSERT_CODE(0, trevosession_GetSessionHandle(&h));
    ASSERT_EQ(0u, trevo::handleSlot(h));
    ASSERT_NE(0u, trevo::handleTag(h));
    tags.insert(trevo::handleTag(h));
    ASSERT_CODE(0, trevosession_ReleaseSessionHandle(h));
  }
  EXPECT_EQ(4095u, tags.size());
}

// Each of 8 threads takes 200 handles and gives back those taken at odd i, keeping 100. That
// leaves 800 held at the end.
TEST(SimHandles, ConcurrentUseHandsOutDistinctHandles) {
  constexpr int kThreads = 8, kEach = 200;
  // Sized before the threads start, so the outer vector never moves and each thread touches only
  // its own element without a lock.
  std::vector<std::vector<uint32_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        uint32_t h = 0;
        if (trevosession_GetSessionHandle(&h) == 0) got[t].push_back(h);
        if (i % 2 == 1) {  // give every second one back at once
          trevosession_ReleaseSessionHandle(got[t].back());
          got[t].pop_back();
        }
      }
    });
  for (auto& th : threads) th.join();
  // Only handles still held are compared. A slot that was given back may properly have been issued
  // again to another thread.
  std::set<uint32_t> slots;
  size_t total = 0;
  for (auto& v : got) {
    total += v.size();
    for (uint32_t h : v) slots.insert(trevo::handleSlot(h));
  }
  EXPECT_EQ(size_t{kThreads * kEach / 2}, total);
  EXPECT_EQ(total, slots.size()) << "no slot was handed out twice";
  EXPECT_EQ(total, kavrelsim_openHandleCount());
}

// Follows the host through its order of use: initialize, get, query, release, finalize.
TEST(SimHost, SelectorSevenYieldsTheTableBlockSize) {
  ASSERT_CODE(0, trevodevenum_initialize());
  trevo::IHost* host = nullptr;
  ASSERT_CODE(0, trevodevenum_getHost(0, &host));
  ASSERT_NE(nullptr, host);
  Status st;
  EXPECT_EQ(KAVREL_SIM_TABLE_BLOCK_SIZE, host->query(trevo::kHostQueryTableBlockSize, st));
  EXPECT_CODE(0, st.code());
  // An unknown selector returns 0, which alone could pass for an answer; the status is what marks
  // it as refused.
  Status other;
  EXPECT_EQ(0, host->query(3, other));
  EXPECT_CODE(kSimStatusUnknownHostQuery, other.code());
  host->release();
  EXPECT_CODE(kSimStatusInvalidArgument, trevodevenum_getHost(0, nullptr));
  EXPECT_CODE(0, trevodevenum_finalize());
}

// Names may hold letters, digits, underscore, dot and hyphen, but not begin with a digit. The
// server form gets a code of its own, distinct from that of a malformed name. The last entry uses
// only permitted characters, so its length is what refuses it.
TEST(SimEnumerator, ServesPlainNamesAndRefusesOthers) {
  struct Case {
    const char* name;
    int32_t code;
  } cases[] = {
      {"sim0", 0},
      {"RIO0", 0},
      {"board_2.a-b", 0},
      {"server:sim0", kStatusOpenFallbackC},
      {"", kSimStatusUnknownResource},
      {"0sim", kSimStatusUnknownResource},
      {"has space", kSimStatusUnknownResource},
      {"remote/sim0", kSimStatusUnknownResource},
      {"a234567890123456789012345678901234567890123456789012345678901234",
       kSimStatusUnknownResource},
  };
  for (const Case& c : cases) {
    // Reset for each case, so the check below can tell that a session is handed out exactly when
    // the code is 0.
    IFpgaSession* s = nullptr;
    EXPECT_CODE(c.code, trevodevenum_getFpgaSession(c.name, 1, &s)) << '"' << c.name << '"';
    EXPECT_EQ(c.code == 0, s != nullptr) << c.name;
    // The temporary Session closes the object that was handed out.
    if (s) Session(s).close();
  }
  EXPECT_CODE(kSimStatusInvalidArgument, trevodevenum_getFpgaSession(nullptr, 1, nullptr));
}

// The server takes the name with or without its prefix, but only together with a session handle
// that is currently issued.
TEST(SimServer, OpensBothFormsForALiveHandle) {
  uint32_t handle = 0;
  ASSERT_CODE(0, trevosession_GetSessionHandle(&handle));
  for (const char* name : {"server:sim0", "sim0"}) {
    IFpgaSession* s = nullptr;
    ASSERT_CODE(0, TrevoSrv_open_IFpgaSession(name, handle, &s)) << name;
    // Takes over the raw pointer and closes it at the end of each pass, before the other form is
    // opened.
    Session session(s);
    Status st;
    session->open(kFull.c_str(), nullptr, 0, st);
    EXPECT_CODE(0, st.code());
    Status none;
    EXPECT_EQ(nullptr, session->getTraditionalSession(0, none));
    EXPECT_CODE(kStatusNotSupported, none.code()) << "server sessions have no traditional session";
  }
  IFpgaSession* s = nullptr;
  EXPECT_CODE(kSimStatusUnknownResource, TrevoSrv_open_IFpgaSession("server:", handle, &s));
  EXPECT_CODE(kSimStatusUnknownResource, TrevoSrv_open_IFpgaSession("server:x y", handle, &s));
  // The name is good and handle + 1 was never issued, so the handle alone causes the refusal.
  EXPECT_CODE(kSimStatusUnknownHandle, TrevoSrv_open_IFpgaSession("sim0", handle + 1, &s));
  EXPECT_EQ(nullptr, s);
}

// Two session objects of sim0 and their traditional sessions, not yet registered.
struct TwoTraditional {
  // A void function because the ASSERT macros return from the function they stand in. That ends
  // only make, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
  void make() {
    Status st;
    ta = a->getTraditionalSession(0, st);
    tb = b->getTraditionalSession(0, st);
    ASSERT_CODE(0, st.code());
    ASSERT_NE(nullptr, ta);
    ASSERT_NE(nullptr, tb);
  }
  Session a = object("sim0");
  Session b = object("sim0");
  // Plain pointers that this struct does not release; each test calls release on both itself.
  trevo::ITraditionalSession* ta = nullptr;
  trevo::ITraditionalSession* tb = nullptr;
};

// Each handle can have one traditional session registered, and an entry leaves the register by an
// unpopulate call or by the release of its object.
TEST(SimServer, KeepsTheRegisterOfTraditionalSessions) {
  uint32_t h1 = 0, h2 = 0;
  ASSERT_CODE(0, trevosession_GetSessionHandle(&h1));
  ASSERT_CODE(0, trevosession_GetSessionHandle(&h2));
  TwoTraditional two;
  ASSERT_NO_FATAL_FAILURE(two.make());
  trevo::ITraditionalSession* ta = two.ta;
  trevo::ITraditionalSession* tb = two.tb;

  EXPECT_CODE(0, TrevoSrv_populate_traditionalSession(h1, ta));
  // tb is not registered anywhere yet, so it is h1's existing entry that refuses it.
  EXPECT_CODE(kSimStatusTraditionalAlreadyRegistered, TrevoSrv_populate_traditionalSession(h1, tb));
  EXPECT_CODE(0, TrevoSrv_populate_traditionalSession(h2, tb));
  EXPECT_EQ(2u, kavrelsim_traditionalSessionCount());
  // A live handle without an entry, so the null object is the only thing wrong in the next call.
  uint32_t h3 = 0;
  ASSERT_CODE(0, trevosession_GetSessionHandle(&h3));
  EXPECT_CODE(kSimStatusInvalidArgument, TrevoSrv_populate_traditionalSession(h3, nullptr));
  EXPECT_CODE(kSimStatusUnknownHandle, TrevoSrv_populate_traditionalSession(0x00770001, ta));

  EXPECT_CODE(0, TrevoSrv_unpopulate_traditionalSession(h1));
  EXPECT_CODE(kSimStatusTraditionalNotRegistered, TrevoSrv_unpopulate_traditionalSession(h1));
  EXPECT_EQ(1u, kavrelsim_traditionalSessionCount());
  ta->release();
  // Releasing an object still registered takes it out of the register as well.
  tb->release();
  // ta was already taken out through h1, so the count of 1 was tb's entry, and its release brings
  // it to 0.
  EXPECT_EQ(0u, kavrelsim_traditionalSessionCount());
  EXPECT_CODE(kSimStatusTraditionalNotRegistered, TrevoSrv_unpopulate_traditionalSession(h2));
}

// A handle released while still registered leaves its registration behind; the
// next handle of the same slot is registered beside it, and each comes out once.
TEST(SimServer, KeepsRegistrationsOfTwoHandlesOfOneSlotApart) {
  uint32_t old = 0, fresh = 0;
  ASSERT_CODE(0, trevosession_GetSessionHandle(&old));
  TwoTraditional two;
  ASSERT_NO_FATAL_FAILURE(two.make());
  trevo::ITraditionalSession* ta = two.ta;
  trevo::ITraditionalSession* tb = two.tb;
  ASSERT_CODE(0, TrevoSrv_populate_traditionalSession(old, ta));
  ASSERT_CODE(0, trevosession_ReleaseSessionHandle(old));
  ASSERT_CODE(0, trevosession_GetSessionHandle(&fresh));
  ASSERT_EQ(trevo::handleSlot(old), trevo::handleSlot(fresh))
      << "the lowest free slot is taken again";
  ASSERT_NE(old, fresh);
  // Counts are checked relative to this value, which already includes the entry left behind by
  // old.
  const uint32_t before = kavrelsim_traditionalSessionCount();

  // Accepted although old's entry has the same slot, so entries are told apart by the whole handle
  // and not by slot alone.
  EXPECT_CODE(0, TrevoSrv_populate_traditionalSession(fresh, tb));
  EXPECT_CODE(kSimStatusTraditionalAlreadyRegistered,
              TrevoSrv_populate_traditionalSession(fresh, ta));
  EXPECT_EQ(before + 1, kavrelsim_traditionalSessionCount());
  // Releasing the object takes out its registration and leaves the other one.
  tb->release();
  EXPECT_CODE(kSimStatusTraditionalNotRegistered, TrevoSrv_unpopulate_traditionalSession(fresh));
  EXPECT_EQ(before, kavrelsim_traditionalSessionCount());
  // old is no longer an issued handle, yet its entry can still be removed through it. The repeat
  // reports a missing registration, which shows that it came out once.
  EXPECT_CODE(0, TrevoSrv_unpopulate_traditionalSession(old));
  EXPECT_CODE(kSimStatusTraditionalNotRegistered, TrevoSrv_unpopulate_traditionalSession(old));
  EXPECT_EQ(before - 1, kavrelsim_traditionalSessionCount());
  // With the slot's place free, the live handle registers there.
  EXPECT_CODE(0, TrevoSrv_populate_traditionalSession(fresh, ta));
  EXPECT_CODE(0, TrevoSrv_unpopulate_traditionalSession(fresh));
  // Released only after its last entry is gone, so no registration refers to it here.
  ta->release();
  ASSERT_CODE(0, trevosession_ReleaseSessionHandle(fresh));
}

}  // namespace
