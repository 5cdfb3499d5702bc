// Allocation failure: each call that allocates is run again and again with its
// Nth allocation failing, N = 1, 2, ... until it completes without meeting the
// fault, once with only that allocation failing and once with every later one
// failing too. Each failed call returns -52000, leaves no entry, handle,
// traditional session or registry hold behind, and leaks nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/allocation_faults.h"
#include "tests/support/fake_services_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace kavrel_test {
namespace {

constexpr size_t kSweepLimit = 2000;

// Allocation points swept by all tests of this process, for the closing figure.
size_t sweptPoints = 0;

const char* modeName(FaultMode mode) {
  return mode == FaultMode::kOnce ? "once" : "from then on";
}

}  // namespace

void PrintTo(FaultMode mode, std::ostream* os) {
  *os << modeName(mode);
}

namespace {

void expectNoLeak(size_t n) {
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_EQ(0, __lsan_do_recoverable_leak_check()) << "leak after the fault at allocation " << n;
#else
  (void)n;
#endif
}

// No name is held in the registry: every index reads as unknown.
void expectRegistryEmpty() {
  for (int32_t i = 0; i < 512; ++i) {
    const char* name = nullptr;
    const KavrelStatus s = KavrelDll_GetResourceName(i, &name);
    if (s != kStatusInternalError) {
      ADD_FAILURE() << "index " << i << " still names \"" << (name ? name : "") << "\"";
      return;
    }
  }
}

std::string describe(const LiveObjects& l) {
  return l.describe();
}

class AllocationFailure : public kavrel_test::FakeServicesTest,
                          public ::testing::WithParamInterface<FaultMode> {
 protected:
  // The double's own allocations are not the library's.
  void SetUp() override {
    kavrel_test::FakeServicesTest::SetUp();
    exemptAllocationsWhile(&kavrel_test::insideServiceDouble);
  }
  void TearDown() override {
    kavrel_test::FakeServicesTest::TearDown();
    std::printf("allocation points swept: %zu (%s)\n", sweptPoints, modeName(GetParam()));
  }

  // The library is initialised, and nothing is held.
  void initialise() {
    int32_t index = -1;
    ASSERT_STATUS(kStatusSuccess, KavrelDll_GetResourceIndex("warm-up", &index));
    ASSERT_STATUS(kStatusSuccess, KavrelDll_ReleaseResourceIndex("warm-up"));
    fakes().reset();
  }

  // Runs call with its Nth allocation failing for N = 1, 2, ...; check(status,
  // met, n) judges each run and puts things back. Returns the number of points.
  template <typename Setup, typename CallUnderTest, typename Check>
  size_t sweep(Setup setup, CallUnderTest call, Check check) {
    const FaultMode mode = GetParam();
    for (size_t n = 1; n <= kSweepLimit; ++n) {
      setup();
      armAllocationFault(n, mode);
      const KavrelStatus status = call();
      const AllocationCount count = disarmAllocationFault();
      SCOPED_TRACE("allocation " + std::to_string(n) + " failing " + modeName(mode));
      check(status, count.injected > 0, n);
      expectNoLeak(n);
      for (const std::string& a : fakes().anomalies()) ADD_FAILURE() << "service double: " << a;
      if (count.injected == 0) {
        sweptPoints += n - 1;
        return n - 1;
      }
      if (::testing::Test::HasFailure()) return n;
    }
    ADD_FAILURE() << "the call still met the fault after " << kSweepLimit << " allocations";
    return kSweepLimit;
  }

  void expectNothingLiveNow(size_t n) {
    const LiveObjects live = fakes().live();
    EXPECT_TRUE(live.none()) << "after the fault at allocation " << n << ": " << describe(live)
                             << "\n"
                             << fakes().describeCalls();
  }

  // A new session can be opened and closed again: no slot was left taken.
  void expectOpenAndCloseWork() {
    KavrelSession s = 0;
    ASSERT_STATUS(kStatusSuccess, KavrelDll_Open("fake.bitfile", nullptr, "fake0", 0, &s));
    EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(s, 0));
  }
};

// The first call of the process creates the process-wide objects. A failed
// attempt leaves the enumerator finalised and the library uninitialised, so
// the next attempt starts again.
TEST_P(AllocationFailure, Initialisation) {
  int32_t index = 7;
  size_t eventFailures = 0;
  const size_t points = sweep(
      [&] {
        fakes().reset();
        index = 7;
      },
      [&] { return KavrelDll_GetResourceIndex("first", &index); },
      [&](KavrelStatus status, bool met, size_t n) {
        EXPECT_EQ(met ? -1 : 0, index);
        // The enumerator is finalised when a later step of the initialisation
        // failed; once the session service was initialised, the attempt
        // succeeded and only the name's own allocation could fail.
        const bool initialised = fakes().count("trevosession_initialize") == 1;
        EXPECT_EQ(fakes().count("trevodevenum_initialize"),
                  fakes().count("trevodevenum_finalize") + (initialised ? 1 : 0))
            << fakes().describeCalls();
        if (!met) {
          EXPECT_STATUS(kStatusSuccess, status);
          EXPECT_STATUS(kStatusSuccess, KavrelDll_ReleaseResourceIndex("first"));
          return;
        }
        // The table's entries carry events; one that cannot be created is a
        // system error, every other lack of memory is -52000.
        EXPECT_TRUE(status == kStatusOutOfMemory || status == kStatusSystemError)
            << kavrel_test::statusName(status);
        if (status == kStatusSystemError) ++eventFailures;
        expectNothingLiveNow(n);
        // Still uninitialised: a call that needs the table finds none.
        uint32_t v = 0;
        EXPECT_STATUS(kStatusInvalidSession, KavrelDll_ReadU32(0x00000001, 0, &v));
      });
  EXPECT_GT(points, eventFailures) << "every failure was an event's";
  expectRegistryEmpty();
}

TEST_P(AllocationFailure, Open) {
  initialise();
  KavrelSession session = 0;
  const size_t points = sweep(
      [&] {
        fakes().reset();
        session = 0x1234;
      },
      [&] { return KavrelDll_Open("fake.bitfile", nullptr, "fake0", 0, &session); },
      [&](KavrelStatus status, bool met, size_t n) {
        EXPECT_STATUS(met ? kStatusOutOfMemory : kStatusSuccess, status);
        if (!met) {
          EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(session, 0));
        }
        if (met) {
          EXPECT_EQ(0u, session);
        }
        expectNothingLiveNow(n);
        expectOpenAndCloseWork();
      });
  EXPECT_GT(points, 0u);
  expectRegistryEmpty();
}

// The same through the server, after the enumerator refused the resource.
TEST_P(AllocationFailure, OpenThroughTheServer) {
  initialise();
  KavrelSession session = 0;
  const size_t points = sweep(
      [&] {
        fakes().reset();
        fakes().script("trevodevenum_getFpgaSession", Reply().status(kStatusOpenFallbackB));
        session = 0x1234;
      },
      [&] { return KavrelDll_Open("fake.bitfile", nullptr, "fake0", 0, &session); },
      [&](KavrelStatus status, bool met, size_t n) {
        EXPECT_STATUS(met ? kStatusOutOfMemory : kStatusSuccess, status);
        if (met) {
          EXPECT_EQ(0u, session);
        }
        if (!met) {
          EXPECT_EQ(1u, fakes().count("TrevoSrv_open_IFpgaSession"));
          EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(session, 0));
        }
        expectNothingLiveNow(n);
        fakes().reset();
        expectOpenAndCloseWork();
      });
  EXPECT_GT(points, 0u);
}

TEST_P(AllocationFailure, GetResourceIndex) {
  initialise();
  int32_t index = 7;
  const size_t points =
      sweep([&] { index = 7; },
            [&] { return KavrelDll_GetResourceIndex("device0:register:a-long-name", &index); },
            [&](KavrelStatus status, bool met, size_t) {
              EXPECT_STATUS(met ? kStatusOutOfMemory : kStatusSuccess, status);
              if (met) {
                EXPECT_EQ(-1, index);
              }
              if (!met) {
                EXPECT_STATUS(kStatusSuccess,
                              KavrelDll_ReleaseResourceIndex("device0:register:a-long-name"));
              }
              expectRegistryEmpty();
            });
  EXPECT_GT(points, 0u);
}

// Giving back an index that needs a new free interval absorbs the lack of
// memory: the name is forgotten all the same.
TEST_P(AllocationFailure, ReleaseResourceIndex) {
  initialise();
  int round = 0;
  std::vector<std::string> names;
  std::vector<int32_t> indexes;
  const size_t points = sweep(
      [&] {
        ++round;
        names.clear();
        indexes.assign(4, -1);
        for (int i = 0; i < 4; ++i) {
          names.push_back("round" + std::to_string(round) + ":a-long-name:" + std::to_string(i));
          ASSERT_STATUS(kStatusSuccess, KavrelDll_GetResourceIndex(names[i].c_str(), &indexes[i]));
        }
      },
      [&] { return KavrelDll_ReleaseResourceIndex(names[1].c_str()); },
      [&](KavrelStatus status, bool, size_t) {
        EXPECT_STATUS(kStatusSuccess, status);
        const char* name = nullptr;
        EXPECT_STATUS(kStatusInternalError, KavrelDll_GetResourceName(indexes[1], &name));
        for (int i : {0, 2, 3}) {
          ASSERT_STATUS(kStatusSuccess, KavrelDll_GetResourceName(indexes[i], &name));
          EXPECT_EQ(names[i], name);
          EXPECT_STATUS(kStatusSuccess, KavrelDll_ReleaseResourceIndex(names[i].c_str()));
        }
        expectRegistryEmpty();
      });
  EXPECT_GT(points, 0u);
}

TEST_P(AllocationFailure, AddResources) {
  initialise();
  KavrelSession session = 0;
  const char* const names[] = {"device0:register:a-long", "device0:fifo:b-long-name",
                               "device0:register:a-long"};
  const uint32_t values[] = {16, 2, 20};
  const int32_t flags[] = {0, 1, 1};
  const size_t points = sweep(
      [&] {
        fakes().reset();
        session = openSession().handle;
      },
      [&] { return KavrelDll_AddResources(session, names, values, flags, 3); },
      [&](KavrelStatus status, bool met, size_t n) {
        EXPECT_STATUS(met ? kStatusOutOfMemory : kStatusSuccess, status);
        uint32_t count = 99;
        int32_t indexes[4];
        EXPECT_STATUS(kStatusSuccess, KavrelDll_GetSessionIndexes(session, indexes, 4, &count));
        EXPECT_EQ(met ? 0u : 2u, count) << "a failed AddResources leaves an empty list";
        EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(session, 0));
        expectNothingLiveNow(n);
        expectRegistryEmpty();
      });
  EXPECT_GT(points, 0u);
}

TEST_P(AllocationFailure, OpenResource) {
  initialise();
  KavrelSession parent = 0;
  int32_t nameIndex = -1;
  uint32_t resource = 0;
  KavrelSession child = 0;
  const size_t points = sweep(
      [&] {
        fakes().reset();
        child = 0x1234;
        parent = openSession().handle;
        const char* const names[] = {"device0:register:parent"};
        const uint32_t values[] = {16};
        const int32_t flags[] = {1};
        ASSERT_STATUS(kStatusSuccess, KavrelDll_AddResources(parent, names, values, flags, 1));
        int32_t index = -1;
        uint32_t count = 0;
        ASSERT_STATUS(kStatusSuccess, KavrelDll_GetSessionIndexes(parent, &index, 1, &count));
        resource = static_cast<uint32_t>(index);
        ASSERT_STATUS(kStatusSuccess,
                      KavrelDll_GetResourceIndex("child-device:register:x-long", &nameIndex));
      },
      [&] { return KavrelDll_OpenResource(parent, resource, nameIndex, &child); },
      [&](KavrelStatus status, bool met, size_t n) {
        EXPECT_STATUS(met ? kStatusOutOfMemory : kStatusSuccess, status);
        if (met) {
          EXPECT_EQ(0u, child);
        }
        if (!met) {
          // The child's list holds the one name.
          int32_t listed = -1;
          uint32_t count = 0;
          EXPECT_STATUS(kStatusSuccess, KavrelDll_GetSessionIndexes(child, &listed, 1, &count));
          EXPECT_EQ(1u, count);
          EXPECT_EQ(nameIndex, listed);
          EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(child, 0));
        }
        // Only the parent is left, with its one resource.
        const LiveObjects live = fakes().live();
        EXPECT_EQ(1u, live.handles) << describe(live);
        EXPECT_EQ(1u, live.sessions) << describe(live);
        // Our hold is the last one on the child's name.
        EXPECT_STATUS(kStatusSuccess,
                      KavrelDll_ReleaseResourceIndex("child-device:register:x-long"));
        const char* name = nullptr;
        EXPECT_STATUS(kStatusInternalError, KavrelDll_GetResourceName(nameIndex, &name));
        EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(parent, 0));
        expectNothingLiveNow(n);
        expectRegistryEmpty();
      });
  EXPECT_GT(points, 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, AllocationFailure,
                         ::testing::Values(FaultMode::kOnce, FaultMode::kFromThenOn),
                         [](const ::testing::TestParamInfo<FaultMode>& info) {
                           return info.param == FaultMode::kOnce ? std::string("Once")
                                                                 : std::string("FromThenOn");
                         });

}  // namespace
}  // namespace kavrel_test
