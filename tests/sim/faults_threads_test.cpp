// Faults injected while two threads stream through a loopback: each one hits
// exactly one call, and no element is lost or duplicated.
#include <atomic>
#include <thread>
#include <vector>

#include "kavrel/kavrel.h"
#include "kavrel_sim/kavrel_sim_faults.h"
#include "sim_test_support.h"

namespace {

using namespace simtest;

// Streams consecutive integers through a loopback with one writer and one reader thread, while the
// main thread injects error codes into the writes and timeouts into the reads. A faulted call is
// repeated from the same position, so the checked sequence stays unbroken. The threads share
// atomic counters, a stop flag and the final element count, and the main thread arms a new round
// once the last round's faults have fired.
constexpr int32_t kInjected = -50321;
constexpr uint32_t kForever = 0xFFFFFFFF;
constexpr size_t kChunk = 16;

TEST(SimFaultThreads, FaultsInjectedWhileStreamingHitOneCallEach) {
  kavrelsim_clearFaults();
  KavrelSession s = 0;
  ASSERT_CODE(0, KavrelDll_Open(kFull.c_str(), nullptr, "sim0", 0, &s));
  std::atomic<bool> stop{false};
  // The maximum value stands for an end not yet known: the reader's count does not reach it, so it
  // keeps reading until the writer stores the real total.
  std::atomic<uint64_t> total{UINT64_MAX};
  std::atomic<uint32_t> writeFaults{0}, readTimeouts{0}, otherFailures{0}, wrong{0};

  std::thread writer([&] {
    int32_t next = 0;
    uint64_t written = 0;
    for (bool last = false; !last;) {
      if (stop.load()) {
        last = true;
        // With 160 elements written, total becomes 176 and one more chunk follows. Stored after
        // that write instead, the reader could already be in an endless read for data that never
        // comes.
        total = written + kChunk;  // before the last chunk, so the reader knows where to stop
      }
      std::vector<int32_t> chunk(kChunk);
      for (size_t i = 0; i < kChunk; ++i) chunk[i] = next + static_cast<int32_t>(i);
      for (;;) {
        const KavrelStatus st =
            KavrelDll_WriteFifoI32(s, kInput, chunk.data(), kChunk, kForever, nullptr);
        if (st == 0) break;
        if (st == kInjected) {
          ++writeFaults;  // nothing was written: the same chunk again
        } else {
          ++otherFailures;
          return;
        }
      }
      next += kChunk;
      written += kChunk;
    }
  });
  std::thread reader([&] {
    int32_t expected = 0;
    uint64_t read = 0;
    std::vector<int32_t> chunk(kChunk);
    while (read != total.load()) {
      const KavrelStatus st =
          KavrelDll_ReadFifoI32(s, kOutput, chunk.data(), kChunk, kForever, nullptr);
      if (st == kStatusFifoTimeout) {
        ++readTimeouts;  // only an injected timeout ends a wait for ever
        continue;
      }
      if (st != 0) {
        ++otherFailures;
        return;
      }
      for (int32_t v : chunk) wrong += v != expected++;
      read += kChunk;
    }
  });

  constexpr uint32_t kRounds = 20, kWriteFaults = 5, kReadTimeouts = 3;
  for (uint32_t round = 1; round <= kRounds && otherFailures.load() == 0; ++round) {
    ASSERT_CODE(0, kavrelsim_injectFault("writeFifoI32", kInput, kInjected, kWriteFaults));
    ASSERT_CODE(0, kavrelsim_injectTimeout("readFifoI32", kOutput, kReadTimeouts));
    // The fired count runs on from the clear at the top, so round 3 waits for 3 * (5 + 3) = 24.
    const uint32_t expected = round * (kWriteFaults + kReadTimeouts);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (kavrelsim_faultsFired() < expected && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(expected, kavrelsim_faultsFired());
  }
  stop = true;
  writer.join();
  reader.join();
  EXPECT_EQ(0u, otherFailures.load());
  EXPECT_EQ(kRounds * kWriteFaults, writeFaults.load());
  EXPECT_EQ(kRounds * kReadTimeouts, readTimeouts.load());
  EXPECT_EQ(0u, wrong.load());
  EXPECT_CODE(0, KavrelDll_Close(s, 0));
  kavrelsim_clearFaults();
}

}  // namespace
