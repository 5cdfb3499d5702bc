// Resource names, a session's resource list and its translation of resource
// indices, the session-index query and sessions opened on one resource.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kavrel/kavrel.h"
#include "source/kavrel/dispatch_globals.h"
#include "tests/support/fake_services_fixture.h"

namespace kavrel_test {
namespace {

constexpr uint32_t kResourceFlag = trevo::kHandleResourceFlag;

class ResourcesTest : public FakeServicesTest {
 protected:
  // The name's index, with one more holder for the test.
  static int32_t acquire(const char* name) {
    int32_t index = -7;
    EXPECT_STATUS(kStatusSuccess, KavrelDll_GetResourceIndex(name, &index)) << name;
    return index;
  }
  // The registered name of index, or "<none>".
  static std::string nameOf(int32_t index) {
    const char* name = "unset";
    const KavrelStatus status = KavrelDll_GetResourceName(index, &name);
    if (status == kStatusInternalError && name == nullptr) return "<none>";
    EXPECT_STATUS(kStatusSuccess, status);
    return name != nullptr ? name : "<null>";
  }
  static std::vector<int32_t> indexesOf(KavrelSession s) {
    int32_t buffer[16];
    uint32_t count = 0;
    EXPECT_STATUS(kStatusSuccess, KavrelDll_GetSessionIndexes(s, buffer, 16, &count));
    return std::vector<int32_t>(buffer, buffer + count);
  }
  static KavrelStatus add(KavrelSession s, std::vector<const char*> names,
                          std::vector<uint32_t> values, std::vector<int32_t> flags) {
    return KavrelDll_AddResources(s, names.data(), values.data(), flags.data(), names.size());
  }
  // Reads through the resource-flagged session and reports where the read went.
  static void expectTranslation(const OpenedSession& s, uint32_t index, uint32_t offset,
                                bool flag) {
    SCOPED_TRACE(::testing::Message() << "resource index " << index);
    uint32_t value = 0;
    ASSERT_STATUS(kStatusSuccess, KavrelDll_ReadU32(s.handle, index, &value));
    const RecordedCall c = s.fake->lastCall("readU32");
    EXPECT_EQ(offset, c.u("offset"));
    EXPECT_EQ(flag, c.b("flag"));
  }
};

TEST_F(ResourcesTest, RegistryExportsTestPointersAndNeedNoSession) {
  int32_t index = 5;
  const char* name = "unset";
  EXPECT_STATUS(kStatusInvalidParameter, KavrelDll_GetResourceIndex(nullptr, &index));
  EXPECT_STATUS(kStatusInvalidParameter, KavrelDll_GetResourceIndex("a", nullptr));
  EXPECT_STATUS(kStatusInvalidParameter, KavrelDll_ReleaseResourceIndex(nullptr));
  EXPECT_STATUS(kStatusInvalidParameter, KavrelDll_GetResourceName(0, nullptr));
  EXPECT_EQ(5, index);
  EXPECT_TRUE(fakes().calls().empty()) << fakes().describeCalls();

  // The first call that needs the library initialises it.
  EXPECT_EQ(0, acquire("first"));
  EXPECT_EQ(1u, fakes().count("trevodevenum_initialize"));
  EXPECT_EQ(1u, fakes().count("trevosession_initialize"));
  EXPECT_EQ(1, acquire("second"));
  EXPECT_EQ(0, acquire("first"));
  EXPECT_EQ("second", nameOf(1));

  EXPECT_STATUS(kStatusSuccess, KavrelDll_ReleaseResourceIndex("never registered"));
  EXPECT_STATUS(kStatusSuccess, KavrelDll_ReleaseResourceIndex("second"));
  EXPECT_STATUS(kStatusInternalError, KavrelDll_GetResourceName(1, &name));
  EXPECT_EQ(nullptr, name);
  EXPECT_STATUS(kStatusSuccess, KavrelDll_ReleaseResourceIndex("first"));
  EXPECT_EQ("first", nameOf(0));
  EXPECT_STATUS(kStatusSuccess, KavrelDll_ReleaseResourceIndex("first"));
  EXPECT_EQ("<none>", nameOf(0));
  EXPECT_EQ(1u, fakes().count("trevodevenum_initialize"));
}

TEST_F(ResourcesTest, FailedInitialisationClearsTheOutputs) {
  fakes().script("trevosession_initialize", Reply().status(-61000));
  int32_t index = 5;
  EXPECT_STATUS(-61000, KavrelDll_GetResourceIndex("a", &index));
  EXPECT_EQ(-1, index);
  fakes().script("trevosession_initialize", Reply().status(-61000));
  const char* name = "unset";
  EXPECT_STATUS(-61000, KavrelDll_GetResourceName(0, &name));
  EXPECT_EQ(nullptr, name);
  // The next call tries again.
  EXPECT_EQ(0, acquire("a"));
}

// Missing arrays or names are refused before anything is registered, and leave
// the list as it was.
TEST_F(ResourcesTest, AddResourcesRefusesMissingArraysAndNames) {
  const OpenedSession s = openSession(3, kResourceFlag);
  ASSERT_STATUS(kStatusSuccess, add(s.handle, {"kept"}, {0x11}, {1}));
  const char* withNull[] = {"fresh", nullptr};
  const char* names[] = {"fresh", "other"};
  const uint32_t values[] = {1, 2};
  const int32_t flags[] = {0, 0};
  EXPECT_STATUS(kStatusInvalidParameter,
                KavrelDll_AddResources(s.handle, nullptr, values, flags, 2));
  EXPECT_STATUS(kStatusInvalidParameter,
                KavrelDll_AddResources(s.handle, withNull, values, flags, 2));
  EXPECT_STATUS(kStatusInvalidParameter,
                KavrelDll_AddResources(s.handle, names, nullptr, flags, 2));
  EXPECT_STATUS(kStatusInvalidParameter,
                KavrelDll_AddResources(s.handle, names, values, nullptr, 2));
  // With nothing to add, no array is read.
  EXPECT_STATUS(kStatusSuccess, KavrelDll_AddResources(s.handle, nullptr, nullptr, nullptr, 0));

  EXPECT_EQ(std::vector<int32_t>{0}, indexesOf(s.handle));
  expectTranslation(s, 0, 0x11, true);
  EXPECT_EQ("<none>", nameOf(1)) << "a refused call registered a name";
  EXPECT_EQ(1, acquire("fresh"));
}

// A list that has not been given resources keeps passing plain arguments; adding
// nothing to a list keeps its items.
TEST_F(ResourcesTest, AddingNothingLeavesTheListAsItIs) {
  const OpenedSession s = openSession(3, kResourceFlag);
  ASSERT_STATUS(kStatusSuccess, KavrelDll_AddResources(s.handle, nullptr, nullptr, nullptr, 0));
  expectTranslation(s, 0x80000010u, 16, true);
  int32_t buffer[1] = {7};
  uint32_t count = 9;
  EXPECT_STATUS(kStatusSuccess, KavrelDll_GetSessionIndexes(s.handle, buffer, 1, &count));
  EXPECT_EQ(0u, count);
  EXPECT_EQ(7, buffer[0]);

  ASSERT_STATUS(kStatusSuccess, add(s.handle, {"r"}, {0x20}, {0}));
  ASSERT_STATUS(kStatusSuccess, add(s.handle, {}, {}, {}));
  EXPECT_EQ(std::vector<int32_t>{0}, indexesOf(s.handle));
  expectTranslation(s, 0, 0x20, false);
}

// A second call merges: old items keep their indices, the range widens both
// ways, a name given again takes the new value and flag, and every name is held
// exactly once by the session, which closing proves by forgetting all of them.
TEST_F(ResourcesTest, SecondAddMergesAndHoldsEachNameOnce) {
  const OpenedSession s = openSession(3, kResourceFlag);
  ASSERT_EQ(0, acquire("low"));
  ASSERT_STATUS(kStatusSuccess, add(s.handle, {"a", "b"}, {1, 2}, {0, 1}));  // 1, 2
  EXPECT_EQ((std::vector<int32_t>{1, 2}), indexesOf(s.handle));
  ASSERT_STATUS(kStatusSuccess,
                add(s.handle, {"c", "a", "d", "d", "low"}, {3, 10, 4, 5, 6}, {0, 1, 0, 1, 0}));
  EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3, 4}), indexesOf(s.handle));
  expectTranslation(s, 0, 6, false);  // low
  expectTranslation(s, 1, 10, true);  // a, updated
  expectTranslation(s, 2, 2, true);   // b, untouched
  expectTranslation(s, 3, 3, false);  // c
  expectTranslation(s, 4, 5, true);   // d, the later entry wins

  // The session holds its names: the test's own hold on "low" can go.
  EXPECT_STATUS(kStatusSuccess, KavrelDll_ReleaseResourceIndex("low"));
  EXPECT_EQ("low", nameOf(0));
  EXPECT_EQ("a", nameOf(1));

  ASSERT_STATUS(kStatusSuccess, KavrelDll_Close(s.handle, 0));
  for (int32_t k = 0; k <= 4; ++k) EXPECT_EQ("<none>", nameOf(k)) << "index " << k;
  // The freed indices are handed out again, lowest first.
  EXPECT_EQ(0, acquire("next"));
}

// A failed add leaves the list and the registry's holds as they were.
TEST_F(ResourcesTest, FailedAddChangesNothing) {
  const OpenedSession s = openSession(3, kResourceFlag);
  ASSERT_STATUS(kStatusSuccess, add(s.handle, {"a"}, {7}, {1}));
  // Every other index of the registry in use.
  trevo::ResourceRegistry& registry = trevo::resourceRegistry();
  for (uint32_t k = 1; k <= trevo::ResourceRegistry::kLastIndex; ++k) {
    ASSERT_EQ(k, registry.acquireIndex("filler" + std::to_string(k)));
  }
  EXPECT_STATUS(kStatusInternalError, add(s.handle, {"a", "no room"}, {8, 9}, {0, 0}));
  EXPECT_EQ(std::vector<int32_t>{0}, indexesOf(s.handle));
  expectTranslation(s, 0, 7, true);
  // One index back, and a new name fits again.
  registry.releaseIndex("filler5");
  ASSERT_STATUS(kStatusSuccess, add(s.handle, {"fits"}, {9}, {0}));
  EXPECT_EQ((std::vector<int32_t>{0, 5}), indexesOf(s.handle));

  ASSERT_STATUS(kStatusSuccess, KavrelDll_Close(s.handle, 0));
  EXPECT_EQ("<none>", nameOf(0)) << "the failed add kept a hold on a name";
  EXPECT_EQ("<none>", nameOf(5));
}

// Indices that are not in the session's list: the registry's diagnosis.
TEST_F(ResourcesTest, UntranslatableIndicesAreDiagnosed) {
  const OpenedSession s = openSession(3, kResourceFlag);
  struct Case {
    const char* name;       // registered by the test, in no session
    const char* neighbour;  // registered too, or nullptr
    int32_t expected;
  } cases[] = {
      {"A:B:C", nullptr, kStatusResourcePrefixShared},  // the session holds A:B:D
      {"X:Y:Z", nullptr, kStatusResourceNotInSession},
      {"P:Q:R", "P", kStatusResourceNotInSession},    // one part never matches
      {"M:N:O", "M:N", kStatusResourcePrefixShared},  // two parts can
      {"S\\:T:U:V", "S\\:T:U:W", kStatusResourcePrefixShared},
      {"E\\:F:G:H", "E:F:G:J", kStatusResourceNotInSession},  // the backslash stays
      {"A:B", nullptr, kStatusInternalError},
      {"A::C", nullptr, kStatusInternalError},
      {":B:C", nullptr, kStatusInternalError},
      {"A:B:C:", nullptr, kStatusInternalError},
      {"Q\\:R:S", nullptr, kStatusInternalError},
      {"plain", nullptr, kStatusInternalError},
  };
  ASSERT_STATUS(kStatusSuccess, add(s.handle, {"A:B:D"}, {0x50}, {0}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t index = acquire(c.name);
    if (c.neighbour != nullptr) acquire(c.neighbour);
    uint32_t value = 0xAAAA;
    EXPECT_STATUS(c.expected, KavrelDll_ReadU32(s.handle, static_cast<uint32_t>(index), &value));
    EXPECT_EQ(0xAAAAu, value);
    EXPECT_STATUS(c.expected, KavrelDll_WriteArrayU8(s.handle, static_cast<uint32_t>(index),
                                                     reinterpret_cast<uint8_t*>(&value), 1));
    EXPECT_STATUS(kStatusSuccess, KavrelDll_ReleaseResourceIndex(c.name));
    if (c.neighbour != nullptr) KavrelDll_ReleaseResourceIndex(c.neighbour);
  }
  uint32_t value = 0;
  EXPECT_STATUS(kStatusInternalError, KavrelDll_ReadU32(s.handle, 4000, &value));
  EXPECT_EQ(0u, s.fake->count("readU32") + s.fake->count("writeArrayU8"));
  expectTranslation(s, 0, 0x50, false);
}

TEST_F(ResourcesTest, ListWithAGapSpansItsRange) {
  const OpenedSession s = openSession(3, kResourceFlag);
  for (const char* name : {"n0", "n1", "n2", "n3", "n4", "r5", "mid:dle:6", "r7"}) acquire(name);
  ASSERT_STATUS(kStatusSuccess, add(s.handle, {"r7", "r5"}, {0x70, 0x50}, {1, 0}));
  EXPECT_EQ((std::vector<int32_t>{5, 7}), indexesOf(s.handle));
  expectTranslation(s, 5, 0x50, false);
  expectTranslation(s, 7, 0x70, true);
  uint32_t value = 0;
  EXPECT_STATUS(kStatusResourceNotInSession, KavrelDll_ReadU32(s.handle, 6, &value));
  EXPECT_STATUS(kStatusInternalError, KavrelDll_ReadU32(s.handle, 4, &value));
  EXPECT_STATUS(kStatusInternalError, KavrelDll_ReadU32(s.handle, 8, &value));
}

TEST_F(ResourcesTest, SessionIndexesFollowTheBufferRules) {
  const OpenedSession s = openSession(3, kResourceFlag);
  ASSERT_STATUS(kStatusSuccess, add(s.handle, {"first"}, {1}, {0}));  // 0
  ASSERT_EQ(1, acquire("gap"));                                       // held outside the session
  ASSERT_STATUS(kStatusSuccess, add(s.handle, {"third"}, {3}, {0}));  // 2
  struct Case {
    const char* what;
    bool withBuffer;
    size_t size;
    bool withCount;
    int32_t expected;
    std::vector<int32_t> buffer;  // the whole buffer of 4 afterwards
  } cases[] = {
      {"no buffer, size 0", false, 0, true, kStatusBufferTooSmall, {77, 77, 77, 77}},
      {"too small", true, 1, true, kStatusBufferTooSmall, {-1, 77, 77, 77}},
      {"no buffer, large enough size", false, 2, true, kStatusInvalidParameter, {77, 77, 77, 77}},
      {"exact", true, 2, true, kStatusSuccess, {0, 2, 77, 77}},
      {"larger", true, 4, true, kStatusSuccess, {0, 2, 77, 77}},
      {"no count", true, 3, false, kStatusSuccess, {0, 2, 77, 77}},
      {"no count, too small", true, 1, false, kStatusBufferTooSmall, {-1, 77, 77, 77}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int32_t> buffer(4, 77);
    uint32_t count = 99;
    EXPECT_STATUS(c.expected,
                  KavrelDll_GetSessionIndexes(s.handle, c.withBuffer ? buffer.data() : nullptr,
                                              c.size, c.withCount ? &count : nullptr));
    EXPECT_EQ(c.buffer, buffer);
    EXPECT_EQ(c.withCount ? 2u : 99u, count);
  }
  // Any failure inside the call clears all size entries, here a stale handle.
  std::vector<int32_t> cleared(4, 77);
  uint32_t unchanged = 99;
  EXPECT_STATUS(kStatusInvalidSession,
                KavrelDll_GetSessionIndexes(s.handle ^ 0x3u, cleared.data(), 3, &unchanged));
  EXPECT_EQ((std::vector<int32_t>{-1, -1, -1, 77}), cleared);
  EXPECT_EQ(99u, unchanged);

  // A session without resources has none to report, but still needs an array.
  const OpenedSession bare = openSession();
  std::vector<int32_t> buffer(2, 77);
  uint32_t count = 99;
  EXPECT_STATUS(kStatusSuccess, KavrelDll_GetSessionIndexes(bare.handle, buffer.data(), 0, &count));
  EXPECT_EQ(0u, count);
  EXPECT_EQ((std::vector<int32_t>{77, 77}), buffer);
  EXPECT_STATUS(kStatusInvalidParameter,
                KavrelDll_GetSessionIndexes(bare.handle, nullptr, 0, &count));
}

// A child session on one resource of its parent: its single resource nameIndex
// stands for the parent's translation of resource, and it holds that name once.
TEST_F(ResourcesTest, OpenResourceExposesOneResourceOfItsParent) {
  const OpenedSession parent = openSession(3, kResourceFlag);
  ASSERT_STATUS(kStatusSuccess, add(parent.handle, {"p:q:r"}, {0x40}, {1}));  // 0
  const int32_t nameIndex = acquire("child:name:x");                          // 1
  fakes().script("trevosession_GetSessionHandle", Reply().handleBits(kResourceFlag));
  KavrelSession child = 0;
  ASSERT_STATUS(kStatusSuccess, KavrelDll_OpenResource(parent.handle, 0, nameIndex, &child));
  EXPECT_EQ(fakes().lastCall("trevosession_GetSessionHandle").u("handed"), child);
  EXPECT_NE(parent.handle, child);
  EXPECT_EQ(1u, parent.fake->count("createResourceSession"));
  const auto childFake = fakes().lastSession();
  ASSERT_NE(parent.fake, childFake);
  EXPECT_EQ(0u, childFake->count("getTraditionalSession"));
  EXPECT_EQ(0u, childFake->count("open"));
  EXPECT_EQ(1u, fakes().count("TrevoSrv_populate_traditionalSession"));  // the parent's

  EXPECT_EQ(std::vector<int32_t>{nameIndex}, indexesOf(child));
  uint32_t value = 0;
  ASSERT_STATUS(kStatusSuccess, KavrelDll_ReadU32(child, static_cast<uint32_t>(nameIndex), &value));
  EXPECT_EQ(0x40u, childFake->lastCall("readU32").u("offset"));
  EXPECT_TRUE(childFake->lastCall("readU32").b("flag"));
  EXPECT_EQ(0u, parent.fake->count("readU32"));

  // Only the child holds the name once the test lets go, and its close frees it.
  EXPECT_STATUS(kStatusSuccess, KavrelDll_ReleaseResourceIndex("child:name:x"));
  EXPECT_EQ("child:name:x", nameOf(nameIndex));
  ASSERT_STATUS(kStatusSuccess, KavrelDll_Close(child, 0));
  EXPECT_EQ(FakeFpgaSession::State::kClosed, childFake->state());
  EXPECT_EQ("<none>", nameOf(nameIndex));
  EXPECT_EQ("p:q:r", nameOf(0));
  ASSERT_STATUS(kStatusSuccess, KavrelDll_Close(parent.handle, 0));
  expectNothingLive();
}

// A parent without resources translates its argument as a plain one, whatever
// the flag of its own handle.
TEST_F(ResourcesTest, OpenResourceOnAParentWithoutResources) {
  for (const uint32_t bits : {0u, kResourceFlag}) {
    SCOPED_TRACE(::testing::Message() << "parent handle bits 0x" << std::hex << bits);
    const OpenedSession parent = openSession(3, bits);
    const int32_t nameIndex = acquire("single:res:x");
    fakes().script("trevosession_GetSessionHandle", Reply().handleBits(kResourceFlag));
    KavrelSession child = 0;
    ASSERT_STATUS(kStatusSuccess,
                  KavrelDll_OpenResource(parent.handle, 0x80000010u, nameIndex, &child));
    const auto childFake = fakes().lastSession();
    uint32_t value = 0;
    ASSERT_STATUS(kStatusSuccess,
                  KavrelDll_ReadU32(child, static_cast<uint32_t>(nameIndex), &value));
    EXPECT_EQ(16u, childFake->lastCall("readU32").u("offset"));
    EXPECT_TRUE(childFake->lastCall("readU32").b("flag"));
    ASSERT_STATUS(kStatusSuccess, KavrelDll_Close(child, 0));
    ASSERT_STATUS(kStatusSuccess, KavrelDll_Close(parent.handle, 0));
    EXPECT_STATUS(kStatusSuccess, KavrelDll_ReleaseResourceIndex("single:res:x"));
    expectNothingLive();
  }
}

TEST_F(ResourcesTest, FailedOpenResourceLeavesNothingBehind) {
  const OpenedSession parent = openSession(3, kResourceFlag);
  ASSERT_STATUS(kStatusSuccess, add(parent.handle, {"p:q:r"}, {0x40}, {1}));  // 0
  const int32_t held = acquire("held:name:x");                                // 1
  acquire("other:x:y");                                                       // 2
  struct Case {
    const char* what;
    uint32_t resource;
    int32_t nameIndex;
    enum { kCreates, kFails, kHandsOutNothing } create;
    int32_t expected;
  } cases[] = {
      {"a name index no name holds", 0, 3, Case::kCreates, kStatusInternalError},
      {"a negative name index", 0, -1, Case::kCreates, kStatusInternalError},
      {"a resource the parent cannot translate", 2, held, Case::kCreates,
       kStatusResourceNotInSession},
      {"the child object cannot be made", 0, held, Case::kFails, -61900},
      {"success without a child object", 0, held, Case::kHandsOutNothing, kStatusInternalError},
  };
  const LiveObjects base = fakes().live();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.create == Case::kFails) {
      parent.fake->script("createResourceSession", Reply().status(-61900));
    } else if (c.create == Case::kHandsOutNothing) {
      parent.fake->script("createResourceSession", Reply().returns(nullptr));
    }
    const size_t handlesGiven = fakes().count("trevosession_GetSessionHandle");
    KavrelSession child = 1234;
    EXPECT_STATUS(c.expected,
                  KavrelDll_OpenResource(parent.handle, c.resource, c.nameIndex, &child));
    EXPECT_EQ(0u, child);
    EXPECT_EQ(handlesGiven + 1, fakes().count("trevosession_GetSessionHandle"));
    const LiveObjects now = fakes().live();
    EXPECT_EQ(base.handles, now.handles);
    EXPECT_EQ(base.sessions, now.sessions) << "the child object was not released";
  }
  // No hold is left on any name: the test's own release forgets them.
  EXPECT_STATUS(kStatusSuccess, KavrelDll_ReleaseResourceIndex("held:name:x"));
  EXPECT_STATUS(kStatusSuccess, KavrelDll_ReleaseResourceIndex("other:x:y"));
  EXPECT_EQ("<none>", nameOf(1));
  EXPECT_EQ("<none>", nameOf(2));
  EXPECT_EQ(std::vector<int32_t>{0}, indexesOf(parent.handle));
  // No entry is left: the next session gets the slot the failed ones used.
  const OpenedSession next = openSession();
  EXPECT_EQ(1u, trevo::handleSlot(next.handle));
  ASSERT_STATUS(kStatusSuccess, KavrelDll_Close(next.handle, 0));
  ASSERT_STATUS(kStatusSuccess, KavrelDll_Close(parent.handle, 0));
  expectNothingLive();
}

TEST_F(ResourcesTest, OpenResourceArgumentsAndWarning) {
  const OpenedSession parent = openSession();
  const int32_t nameIndex = acquire("n:a:me");
  EXPECT_STATUS(kStatusInvalidParameter,
                KavrelDll_OpenResource(parent.handle, 0, nameIndex, nullptr));
  KavrelSession child = 1234;
  EXPECT_STATUS(kStatusInvalidSession,
                KavrelDll_OpenResource(parent.handle ^ 0x3u, 0, nameIndex, &child));
  EXPECT_EQ(0u, child);
  EXPECT_EQ(1u, fakes().count("trevosession_GetSessionHandle"));  // the parent's only

  // A child beyond the table's first block works and says so.
  fakes().script("trevosession_GetSessionHandle",
                 Reply().returns(FakeServices::makeHandle(20, 5) | kResourceFlag));
  ASSERT_STATUS(kStatusSessionTableGrown,
                KavrelDll_OpenResource(parent.handle, 0x24, nameIndex, &child));
  EXPECT_EQ(FakeServices::makeHandle(20, 5) | kResourceFlag, child);
  uint32_t value = 0;
  ASSERT_STATUS(kStatusSuccess, KavrelDll_ReadU32(child, static_cast<uint32_t>(nameIndex), &value));
  EXPECT_EQ(0x24u, fakes().lastSession()->lastCall("readU32").u("offset"));
  ASSERT_STATUS(kStatusSuccess, KavrelDll_Close(child, 0));
  ASSERT_STATUS(kStatusSuccess, KavrelDll_Close(parent.handle, 0));
  expectNothingLive();
}

// The name of nameIndex may lose its last other holder while a child is being
// opened on it: the child either gets the name, held for it, or fails cleanly.
TEST_F(ResourcesTest, OpenResourceRacesWithTheNamesLastRelease) {
  const OpenedSession parent = openSession();
  const char* const name = "racy:name:x";
  const int32_t nameIndex = acquire(name);
  ASSERT_STATUS(kStatusSuccess, KavrelDll_ReleaseResourceIndex(name));

  std::atomic<bool> stop{false};
  std::thread churn([&] {
    while (!stop.load()) {
      int32_t index = -1;
      if (KavrelDll_GetResourceIndex(name, &index) != kStatusSuccess || index != nameIndex) {
        ADD_FAILURE() << "the name got index " << index;
        return;
      }
      KavrelDll_ReleaseResourceIndex(name);
    }
  });
  int opened = 0;
  for (int k = 0; k < 1000; ++k) {
    KavrelSession child = 0;
    const KavrelStatus status = KavrelDll_OpenResource(parent.handle, 0x10, nameIndex, &child);
    if (status == kStatusSuccess) {
      ++opened;
      const char* held = nullptr;
      ASSERT_STATUS(kStatusSuccess, KavrelDll_GetResourceName(nameIndex, &held));
      EXPECT_STREQ(name, held);
      EXPECT_EQ(std::vector<int32_t>{nameIndex}, indexesOf(child));
      ASSERT_STATUS(kStatusSuccess, KavrelDll_Close(child, 0));
    } else {
      ASSERT_STATUS(kStatusInternalError, status);
      EXPECT_EQ(0u, child);
    }
  }
  stop = true;
  churn.join();
  RecordProperty("children opened", opened);
  EXPECT_EQ("<none>", nameOf(nameIndex));
  ASSERT_STATUS(kStatusSuccess, KavrelDll_Close(parent.handle, 0));
  expectNothingLive();
}

}  // namespace
}  // namespace kavrel_test
