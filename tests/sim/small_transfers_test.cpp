// One-element transfers between a producer and a consumer through the loopback,
// by copies and by regions: each element arrives once and in order, and no wait
// misses the wake-up that ends it (a missed one shows as a timeout here).
#include <string>
#include <thread>
#include <vector>

#include "kavrel/kavrel.h"
#include "library_session.h"
#include "sim_test_support.h"

namespace {

using namespace simtest;

constexpr int32_t kElements = 50000;
// Long enough never to pass while the other side is moving; a lost wake-up
// leaves the waiting side asleep until it does.
constexpr uint32_t kWait = 10000;

enum class Way { Copies, Regions, Polls };

KavrelStatus writeOne(KavrelSession s, Way way, int32_t value) {
  switch (way) {
    case Way::Copies:
      return KavrelDll_WriteFifoI32(s, kInput, &value, 1, kWait, nullptr);
    case Way::Polls:
      for (;;) {
        const KavrelStatus st = KavrelDll_WriteFifoI32(s, kInput, &value, 1, 0, nullptr);
        if (st != kStatusFifoTimeout) return st;
        std::this_thread::yield();
      }
    case Way::Regions: {
      int32_t* region = nullptr;
      size_t acquired = 0;
      const KavrelStatus st =
          KavrelDll_AcquireFifoWriteElementsI32(s, kInput, &region, 1, kWait, &acquired, nullptr);
      if (st != 0) return st;
      *region = value;
      return KavrelDll_ReleaseFifoElements(s, kInput, acquired);
    }
  }
  return -1;
}

KavrelStatus readOne(KavrelSession s, Way way, int32_t* value) {
  switch (way) {
    case Way::Copies:
      return KavrelDll_ReadFifoI32(s, kOutput, value, 1, kWait, nullptr);
    case Way::Polls:
      for (;;) {
        const KavrelStatus st = KavrelDll_ReadFifoI32(s, kOutput, value, 1, 0, nullptr);
        if (st != kStatusFifoTimeout) return st;
        std::this_thread::yield();
      }
    case Way::Regions: {
      int32_t* region = nullptr;
      size_t acquired = 0;
      const KavrelStatus st =
          KavrelDll_AcquireFifoReadElementsI32(s, kOutput, &region, 1, kWait, &acquired, nullptr);
      if (st != 0) return st;
      *value = *region;
      return KavrelDll_ReleaseFifoElements(s, kOutput, acquired);
    }
  }
  return -1;
}

class SimSmallTransfers : public ::testing::TestWithParam<Way> {};

// The rings are small, so both sides keep finding them full or empty and wait
// for each other, through the loopback's move in between.
TEST_P(SimSmallTransfers, EveryElementArrivesOnceInOrder) {
  Open s;
  ASSERT_CODE(0, s.status());
  ASSERT_CODE(0, KavrelDll_ConfigureFifo(s, kInput, 16));
  ASSERT_CODE(0, KavrelDll_ConfigureFifo(s, kOutput, 16));
  ASSERT_CODE(0, KavrelDll_StartFifo(s, kOutput));
  const Way way = GetParam();
  KavrelStatus writeFailure = 0;
  std::thread producer([&] {
    for (int32_t i = 0; i < kElements && writeFailure == 0; ++i) writeFailure = writeOne(s, way, i);
  });
  KavrelStatus readFailure = 0;
  int32_t expected = 0, wrong = 0;
  for (; expected < kElements; ++expected) {
    int32_t value = -1;
    readFailure = readOne(s, way, &value);
    if (readFailure != 0) break;
    wrong += value != expected;
  }
  producer.join();
  EXPECT_CODE(0, writeFailure);
  EXPECT_CODE(0, readFailure) << "after " << expected << " elements";
  EXPECT_EQ(kElements, expected);
  EXPECT_EQ(0, wrong);
}

std::string wayName(const ::testing::TestParamInfo<Way>& info) {
  static const char* const names[] = {"Copies", "Regions", "Polls"};
  return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(EveryWay, SimSmallTransfers,
                         ::testing::Values(Way::Copies, Way::Regions, Way::Polls), wayName);

}  // namespace
