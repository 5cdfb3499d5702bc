// FIFOs as AXI4-Stream ports: millions of elements both ways at once, through
// copies and acquired regions, with the design stalling TREADY in stretches, a
// 96-bit composite stream, free-running clocking, and reset in mid-stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "rtl_support.h"

namespace {

using rtltest::design;
using rtltest::lastText;
using rtltest::Session;

// Offsets and numbers of stream.json.
enum : uint32_t { kAdd = 0, kStallMask = 4, kCount = 8 };
enum : uint32_t { kIn = 0, kOut = 1, kWide = 2, kWideOut = 3 };
constexpr uint32_t kTimeoutMs = 20000;

// Streams count values (0, 1, ...) into In, from another thread, through
// acquired regions; reads them back from Out as copies or acquired regions, and
// returns how many came back wrong (each must be its value plus add, in order).
size_t streamThrough(KavrelSession s, size_t count, uint32_t add, bool acquireReads) {
  KavrelStatus writerStatus = 0;
  std::thread writer([&] {
    size_t sent = 0;
    while (sent < count && writerStatus == 0) {
      uint32_t* region = nullptr;
      size_t got = 0;
      const size_t want = std::min<size_t>(count - sent, 1000);
      writerStatus =
          KavrelDll_AcquireFifoWriteElementsU32(s, kIn, &region, want, kTimeoutMs, &got, nullptr);
      if (writerStatus != 0) break;
      for (size_t i = 0; i < got; ++i) region[i] = static_cast<uint32_t>(sent + i);
      writerStatus = KavrelDll_ReleaseFifoElements(s, kIn, got);
      sent += got;
    }
  });
  size_t received = 0, wrong = 0;
  std::vector<uint32_t> chunk(1500);
  while (received < count) {
    const size_t want = std::min(count - received, chunk.size());
    const uint32_t* data = chunk.data();
    size_t got = want;
    KavrelStatus status;
    if (acquireReads) {
      uint32_t* region = nullptr;
      status =
          KavrelDll_AcquireFifoReadElementsU32(s, kOut, &region, want, kTimeoutMs, &got, nullptr);
      data = region;
    } else {
      status = KavrelDll_ReadFifoU32(s, kOut, chunk.data(), want, kTimeoutMs, nullptr);
    }
    EXPECT_STATUS(0, status) << lastText();
    if (status != 0) break;
    for (size_t i = 0; i < got; ++i) wrong += data[i] != static_cast<uint32_t>(received + i + add);
    if (acquireReads) {
      EXPECT_STATUS(0, KavrelDll_ReleaseFifoElements(s, kOut, got));
    }
    received += got;
  }
  writer.join();
  EXPECT_STATUS(0, writerStatus);
  EXPECT_EQ(count, received);
  return wrong;
}

uint32_t readU32(KavrelSession s, uint32_t offset) {
  uint32_t v = 0xFFFFFFFF;
  EXPECT_STATUS(0, KavrelDll_ReadU32(s, offset, &v)) << lastText();
  return v;
}

// The stream design as built for one thread, and for two of Verilator's own. The
// threads meet twice a cycle, which makes so small a design tens of times slower:
// that build streams a tenth of the elements (a hundredth under a sanitizer),
// still many rings' worth.
constexpr size_t kThreadsDivisor = KAVREL_RTL_SANITIZED ? 100 : 10;
struct StreamBuild {
  const char* folder;
  size_t divisor;
};

class RtlStreamBuilds : public ::testing::TestWithParam<StreamBuild> {};

TEST_P(RtlStreamBuilds, MillionsOfElementsBothWaysArriveOnceAndInOrder) {
  Session s(design(GetParam().folder, "stream.json"));
  ASSERT_STATUS(0, KavrelDll_WriteU32(s, kAdd, 5));
  // 2,000,000 elements wrap the 4096-element rings hundreds of times.
  const size_t elements = 2000000 / GetParam().divisor;
  EXPECT_EQ(0u, streamThrough(s, elements, 5, true));
  EXPECT_EQ(elements, readU32(s, kCount));
}

TEST_P(RtlStreamBuilds, BackPressureInStretchesLosesAndRepeatsNothing) {
  // The mask picks how often the design holds TREADY low, in runs of cycles: half
  // of the time, seven eighths, and all but one cycle in 64.
  const struct {
    uint32_t mask;
    size_t elements;
  } cases[] = {{0x0001, 100000}, {0x0007, 30000}, {0x003F, 4000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    Session s(design(GetParam().folder, "stream.json"));
    ASSERT_STATUS(0, KavrelDll_WriteU32(s, kStallMask, c.mask));
    ASSERT_STATUS(0, KavrelDll_WriteU32(s, kAdd, c.mask));
    const size_t elements = c.elements / GetParam().divisor;
    EXPECT_EQ(0u, streamThrough(s, elements, c.mask, false));
    EXPECT_EQ(elements, readU32(s, kCount));
  }
}

INSTANTIATE_TEST_SUITE_P(OneAndTwoThreads, RtlStreamBuilds,
                         ::testing::Values(StreamBuild{"stream", 1},
                                           StreamBuild{"stream-threads", kThreadsDivisor}),
                         [](const auto& info) {
                           return std::string(info.param.folder) == "stream" ? "OneThread"
                                                                             : "TwoThreads";
                         });

TEST(RtlStreams, CompositeElementsWiderThan64BitsPassWhole) {
  Session s(design("stream", "stream.json"));
  constexpr size_t kElements = 3000, kSize = 12;
  std::vector<uint8_t> in(kElements * kSize), out(kElements * kSize);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 7 + i / 251);
  ASSERT_STATUS(0, KavrelDll_StartFifo(s, kWideOut));
  // The 1024-element ring takes the elements in parts, read as they come.
  for (size_t done = 0; done < kElements; done += 500) {
    ASSERT_STATUS(0, KavrelDll_WriteFifoComposite(s, kWide, in.data() + done * kSize, kSize, 500,
                                                  kTimeoutMs, nullptr))
        << lastText();
    ASSERT_STATUS(0, KavrelDll_ReadFifoComposite(s, kWideOut, out.data() + done * kSize, kSize, 500,
                                                 kTimeoutMs, nullptr))
        << lastText();
  }
  EXPECT_EQ(in, out);
}

// What waits in the In ring, as the FIFO's own bookkeeping tells: no call that
// reaches the design.
uint32_t queuedIn(KavrelSession s) {
  uint32_t queued = 0xFFFFFFFF;
  EXPECT_STATUS(0, KavrelDll_GetFifoPropertyU32(s, kIn, kSimFifoPropertyElementsQueued, &queued));
  return queued;
}

TEST(RtlStreams, LockstepWaitsForTheHostAndFreeRunningDoesNot) {
  struct Case {
    const char* bitfile;
    bool freeRunning;
  };
  for (const Case& c : {Case{"stream.json", false}, Case{"stream_free.json", true}}) {
    SCOPED_TRACE(c.bitfile);
    Session s(design("stream", c.bitfile));
    ASSERT_STATUS(0, KavrelDll_WriteU32(s, kAdd, 9));
    EXPECT_EQ(0u, streamThrough(s, 200000, 9, true));
    // Data written now, with no host call after it: a free-running design takes
    // it on its own, a lockstep one only once the host waits.
    const uint32_t one = 1;
    ASSERT_STATUS(0, KavrelDll_WriteFifoU32(s, kIn, &one, 1, kTimeoutMs, nullptr));
    uint32_t queued = queuedIn(s);
    for (int i = 0; i < 100 && queued != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      queued = queuedIn(s);
    }
    EXPECT_EQ(c.freeRunning ? 0u : 1u, queued);
    uint32_t back = 0;
    ASSERT_STATUS(0, KavrelDll_ReadFifoU32(s, kOut, &back, 1, kTimeoutMs, nullptr));
    EXPECT_EQ(10u, back);
  }
}

// The design's cycle count, as the simulated target gives it.
uint64_t cyclesOf(const char* target) {
  uint64_t cycles = 0;
  EXPECT_STATUS(0, kavrelsim_cycleCount(target, &cycles)) << lastText();
  return cycles;
}

TEST(RtlStreams, OnAVirtualClockALockstepDesignRunsItsFrequencyInCyclesPerSecond) {
  // 100 MHz, in steps of 256 cycles: a step every 2560 ns of the target's time.
  const char* target = "rtl-virtual";
  Session s(design("stream", "stream_virtual.json"), target);
  const uint64_t atRun = cyclesOf(target);  // the reset's, before time began
  ASSERT_STATUS(0, KavrelDll_WriteU32(s, kAdd, 9));
  std::vector<uint32_t> out(1000), back(1000);
  for (uint32_t round = 0; round < 5; ++round) {
    for (uint32_t i = 0; i < out.size(); ++i) out[i] = round * 1000 + i;
    ASSERT_STATUS(0, KavrelDll_WriteFifoU32(s, kIn, out.data(), out.size(), kTimeoutMs, nullptr));
    ASSERT_STATUS(0, KavrelDll_ReadFifoU32(s, kOut, back.data(), back.size(), kTimeoutMs, nullptr))
        << lastText();
    for (uint32_t i = 0; i < back.size(); ++i) ASSERT_EQ(out[i] + 9, back[i]);
  }
  // Nothing more comes: the wait runs the design through its millisecond.
  uint32_t none = 0;
  EXPECT_STATUS(kStatusFifoTimeout, KavrelDll_ReadFifoU32(s, kOut, &none, 1, 1, nullptr));
  for (const uint64_t at : {5120000ull, 10240000ull}) {  // two steps' times, in ns
    ASSERT_STATUS(0, kavrelsim_runClockUntil(target, at));
    uint64_t now = 0;
    ASSERT_STATUS(0, kavrelsim_clockNow(target, &now));
    EXPECT_EQ(at, now);
    EXPECT_EQ(atRun + at / 10, cyclesOf(target)) << "at " << at << " ns";
  }
  // On the wall clock the count is there too, and grows as host waits clock it.
  Session wall(design("stream", "stream.json"), "rtl-wall-count");
  const uint64_t before = cyclesOf("rtl-wall-count");
  EXPECT_STATUS(kStatusFifoTimeout, KavrelDll_ReadFifoU32(wall, kOut, &none, 1, 1, nullptr));
  EXPECT_LT(before, cyclesOf("rtl-wall-count"));
}

TEST(RtlStreams, ResetInMidStreamEmptiesTheDesign) {
  Session s(design("stream", "stream.json"));
  std::vector<uint32_t> data(3000, 4);
  ASSERT_STATUS(0, KavrelDll_WriteFifoU32(s, kIn, data.data(), data.size(), kTimeoutMs, nullptr));
  ASSERT_STATUS(0, KavrelDll_ReadFifoU32(s, kOut, data.data(), 1000, kTimeoutMs, nullptr));
  EXPECT_LT(0u, readU32(s, kCount));
  ASSERT_STATUS(0, KavrelDll_Reset(s));
  EXPECT_EQ(0u, readU32(s, kCount));
  // After the next run the streams start from nothing: what was in flight is gone.
  ASSERT_GE(KavrelDll_Run(s, 0), 0);
  EXPECT_EQ(0u, streamThrough(s, 5000, 0, false));
  EXPECT_EQ(5000u, readU32(s, kCount));
}

}  // namespace
