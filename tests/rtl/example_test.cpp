// The example design end to end: its interrupt comes when Count reaches
// Threshold and not before, and its pipeline computes what the host expects.
#include <gtest/gtest.h>

#include <vector>

#include "rtl_support.h"

namespace {

using rtltest::exampleBitfile;
using rtltest::lastText;
using rtltest::Session;

enum : uint32_t { kGain = 0, kCount = 4, kThreshold = 8, kSum = 16 };
enum : uint32_t { kInput = 0, kOutput = 1 };
constexpr uint32_t kIrqCountReached = 1u << 0;

TEST(RtlExample, TheInterruptComesWhenTheCountIsReached) {
  Session s(exampleBitfile());
  KavrelIrqContext context = nullptr;
  ASSERT_STATUS(0, KavrelDll_ReserveIrqContext(s, &context));
  ASSERT_STATUS(0, KavrelDll_WriteI32(s, kGain, 2));
  ASSERT_STATUS(0, KavrelDll_WriteU32(s, kThreshold, 1000));
  std::vector<int32_t> samples(999, 3);
  std::vector<int64_t> sums(999);
  ASSERT_STATUS(0, KavrelDll_WriteFifoI32(s, kInput, samples.data(), 999, 5000, nullptr));
  ASSERT_STATUS(0, KavrelDll_ReadFifoI64(s, kOutput, sums.data(), 999, 5000, nullptr));
  EXPECT_EQ(6, sums[0]);
  EXPECT_EQ(6 * 999, sums[998]);

  uint32_t asserted = 0;
  KavrelBool timedOut = 0;
  // One sample short: the wait runs the design and times out without it.
  EXPECT_STATUS(kStatusIrqTimeout,
                KavrelDll_WaitOnIrqs(s, context, kIrqCountReached, 50, &asserted, &timedOut));
  EXPECT_EQ(1, timedOut);

  ASSERT_STATUS(0, KavrelDll_WriteFifoI32(s, kInput, samples.data(), 1, 5000, nullptr));
  EXPECT_STATUS(0, KavrelDll_WaitOnIrqs(s, context, kIrqCountReached, 5000, &asserted, &timedOut));
  EXPECT_EQ(0, timedOut);
  EXPECT_EQ(kIrqCountReached, asserted);
  ASSERT_STATUS(0, KavrelDll_AcknowledgeIrqs(s, asserted));

  uint32_t count = 0;
  int64_t sum = 0;
  EXPECT_STATUS(0, KavrelDll_ReadU32(s, kCount, &count));
  EXPECT_STATUS(0, KavrelDll_ReadI64(s, kSum, &sum));
  EXPECT_EQ(1000u, count);
  EXPECT_EQ(6000, sum);
  // The pulse is over: acknowledged, the interrupt stays down.
  EXPECT_STATUS(kStatusIrqTimeout,
                KavrelDll_WaitOnIrqs(s, context, kIrqCountReached, 20, &asserted, &timedOut));
  EXPECT_STATUS(0, KavrelDll_UnreserveIrqContext(s, context));
}

}  // namespace
