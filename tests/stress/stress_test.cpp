// Many threads on a few sessions of the simulated target, through libKavrel.so:
// sixteen workers issue a random mix of register, FIFO and interrupt calls on
// four sessions while other threads close and reopen those sessions, download
// their images, add resources to them and open resource sessions from them.
// Every call returns a code that call may return in that situation; when all is
// closed, every handle, traditional session and registry hold has been given
// back. The run is bounded by iterations, and a watchdog fails it on a hang.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kavrel/kavrel.h"
#include "kavrel_sim/kavrel_sim.h"
#include "support/status_assertions.h"

namespace {

using kavrel_test::statusName;

constexpr int kWorkers = 16;
constexpr int kChurners = 4;
constexpr int kSlots = 4;
constexpr int kWorkerCalls = 8000;
constexpr int kChurnCycles = 200;
constexpr auto kWatchdogLimit = std::chrono::seconds(240);

// The registers and FIFOs of tests/stress/stress.json.
constexpr uint32_t kTicks = 0, kValue = 4, kTaps = 8, kFire = 16;
constexpr uint32_t kIn = 0, kOut = 1;
constexpr uint32_t kDone = 1u << 0;

std::atomic<uint64_t> callsMade{0};
std::atomic<uint64_t> badCodes{0};

// A code outside the set is reported (not asserted from a worker thread, which
// gtest does not support well) and fails the test at the end.
void expectOneOf(const char* call, KavrelStatus s, std::initializer_list<KavrelStatus> allowed) {
  callsMade.fetch_add(1, std::memory_order_relaxed);
  for (KavrelStatus a : allowed) {
    if (s == a) return;
  }
  if (badCodes.fetch_add(1) < 20) {
    std::fprintf(stderr, "%s returned %s, which it may not\n", call, statusName(s).c_str());
  }
}

// Fails the test, with what each thread was doing, when the run does not end.
class Watchdog {
 public:
  explicit Watchdog(const std::vector<std::atomic<int>>& progress) : progress_(progress) {
    thread_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(m_);
      if (cv_.wait_for(lock, kWatchdogLimit, [this] { return done_; })) return;
      std::fprintf(stderr, "stress: no end after %lld s; calls made %llu; progress per thread:",
                   static_cast<long long>(kWatchdogLimit.count()),
                   static_cast<unsigned long long>(callsMade.load()));
      for (const auto& p : progress_) std::fprintf(stderr, " %d", p.load());
      std::fprintf(stderr, "\n");
      std::abort();
    });
  }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(m_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  const std::vector<std::atomic<int>>& progress_;
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// One of the four sessions. Workers read its handle without a lock; churners
// take the slot's lock to replace or change the session.
struct Slot {
  std::string resource;
  std::atomic<KavrelSession> handle{0};
  std::mutex churn;
};

KavrelSession openOn(const std::string& resource) {
  KavrelSession s = 0;
  const KavrelStatus status =
      KavrelDll_Open(KAVREL_STRESS_BITFILE, nullptr, resource.c_str(), 0, &s);
  expectOneOf("KavrelDll_Open", status, {kStatusSuccess});
  if (status < 0) return 0;
  // Interrupt waits need a context; it is reserved before anyone sees the handle.
  expectOneOf("KavrelDll_ReserveIrqContext", KavrelDll_ReserveIrqContext(s, nullptr),
              {kStatusSuccess});
  return s;
}

void workerCall(std::mt19937& random, KavrelSession s) {
  const KavrelStatus gone = kStatusInvalidSession;
  switch (random() % 12) {
    case 0: {
      uint32_t v = 0;
      expectOneOf("ReadU32", KavrelDll_ReadU32(s, kTicks, &v), {kStatusSuccess, gone});
      break;
    }
    case 1:
      expectOneOf("WriteU32", KavrelDll_WriteU32(s, kValue, random()), {kStatusSuccess, gone});
      break;
    case 2: {
      int16_t taps[4] = {1, 2, 3, 4};
      expectOneOf("WriteArrayI16", KavrelDll_WriteArrayI16(s, kTaps, taps, 4),
                  {kStatusSuccess, gone});
      expectOneOf("ReadArrayI16", KavrelDll_ReadArrayI16(s, kTaps, taps, 4),
                  {kStatusSuccess, gone});
      break;
    }
    case 3:
    case 4: {
      int32_t data[16];
      for (int i = 0; i < 16; ++i) data[i] = i;
      size_t remaining = 0;
      // Stopped: a download, reset or abort of the shared image during the wait.
      expectOneOf("WriteFifoI32",
                  KavrelDll_WriteFifoI32(s, kIn, data, 1 + random() % 16, random() % 2, &remaining),
                  {kStatusSuccess, kStatusFifoTimeout, gone, kSimStatusFifoStopped});
      break;
    }
    case 5:
    case 6: {
      int32_t data[16];
      expectOneOf("ReadFifoI32",
                  KavrelDll_ReadFifoI32(s, kOut, data, 1 + random() % 16, random() % 2, nullptr),
                  {kStatusSuccess, kStatusFifoTimeout, gone, kSimStatusFifoStopped});
      break;
    }
    case 7:
      expectOneOf("WriteBool", KavrelDll_WriteBool(s, kFire, 1), {kStatusSuccess, gone});
      break;
    case 8: {
      uint32_t asserted = 0;
      KavrelBool timedOut = 0;
      expectOneOf("WaitOnIrqs",
                  KavrelDll_WaitOnIrqs(s, reinterpret_cast<KavrelIrqContext>(1), kDone,
                                       random() % 2, &asserted, &timedOut),
                  {kStatusSuccess, kStatusIrqTimeout, gone});
      break;
    }
    case 9:
      expectOneOf("AcknowledgeIrqs", KavrelDll_AcknowledgeIrqs(s, kDone), {kStatusSuccess, gone});
      break;
    case 10: {
      uint32_t state = 0;
      expectOneOf("GetFpgaViState", KavrelDll_GetFpgaViState(s, &state), {kStatusSuccess, gone});
      break;
    }
    case 11:
      if (random() % 8 == 0) {
        expectOneOf("Abort", KavrelDll_Abort(s), {kStatusSuccess, gone});
      } else {
        expectOneOf("Run", KavrelDll_Run(s, 0), {kStatusSuccess, kStatusRunWarning, gone});
      }
      break;
  }
}

// A churner's work on one slot, under the slot's lock: nobody else closes the
// session meanwhile, so these calls all succeed.
void churn(std::mt19937& random, Slot& slot, int32_t childName,
           std::vector<KavrelSession>& everOpened, std::mutex& everOpenedLock) {
  std::lock_guard<std::mutex> lock(slot.churn);
  const KavrelSession s = slot.handle.load();
  switch (random() % 4) {
    case 0: {
      expectOneOf("Close", KavrelDll_Close(s, 0), {kStatusSuccess});
      const KavrelSession fresh = openOn(slot.resource);
      {
        std::lock_guard<std::mutex> ever(everOpenedLock);
        everOpened.push_back(fresh);
      }
      slot.handle.store(fresh);
      break;
    }
    case 1:
      expectOneOf("Download", KavrelDll_Download(s), {kStatusSuccess});
      break;
    case 2: {
      const std::string prefix = slot.resource + ":";
      const std::string in = prefix + "fifo:in", value = prefix + "reg:value";
      const char* names[] = {in.c_str(), value.c_str()};
      const uint32_t values[] = {kIn, kValue};
      const int32_t flags[] = {0, 0};
      expectOneOf("AddResources", KavrelDll_AddResources(s, names, values, flags, 2),
                  {kStatusSuccess});
      break;
    }
    case 3: {
      // A child standing for the parent's Value register: named by its resource
      // index once the parent has resources, else by its offset.
      uint32_t resource = kValue;
      int32_t indexes[8];
      uint32_t count = 0;
      expectOneOf("GetSessionIndexes", KavrelDll_GetSessionIndexes(s, indexes, 8, &count),
                  {kStatusSuccess});
      const std::string value = slot.resource + ":reg:value";
      for (size_t i = 0; i < count && i < 8; ++i) {
        const char* name = nullptr;
        if (KavrelDll_GetResourceName(indexes[i], &name) == 0 && value == name) {
          resource = static_cast<uint32_t>(indexes[i]);
        }
      }
      KavrelSession child = 0;
      expectOneOf("OpenResource", KavrelDll_OpenResource(s, resource, childName, &child),
                  {kStatusSuccess});
      if (child == 0) break;
      uint32_t v = 0;
      expectOneOf("ReadU32 (child)", KavrelDll_ReadU32(child, kValue, &v), {kStatusSuccess});
      expectOneOf("Close (child)", KavrelDll_Close(child, 0), {kStatusSuccess});
      std::lock_guard<std::mutex> ever(everOpenedLock);
      everOpened.push_back(child);
      break;
    }
  }
}

TEST(Stress, SessionsUsedClosedAndReopenedFromManyThreads) {
  // Two targets, two sessions each: sessions of one target share its image.
  Slot slots[kSlots];
  std::vector<KavrelSession> everOpened;
  std::mutex everOpenedLock;
  for (int i = 0; i < kSlots; ++i) {
    slots[i].resource = "stress" + std::to_string(i / 2);
    slots[i].handle = openOn(slots[i].resource);
    ASSERT_NE(0u, slots[i].handle.load());
    everOpened.push_back(slots[i].handle);
  }
  int32_t childName = -1;
  ASSERT_STATUS(kStatusSuccess, KavrelDll_GetResourceIndex("stress:child:value", &childName));

  std::vector<std::atomic<int>> progress(kWorkers + kChurners);
  {
    Watchdog watchdog(progress);
    std::vector<std::thread> threads;
    for (int w = 0; w < kWorkers; ++w) {
      threads.emplace_back([&, w] {
        std::mt19937 random(1000 + w);
        for (int i = 0; i < kWorkerCalls; ++i) {
          workerCall(random, slots[random() % kSlots].handle.load());
          progress[w].store(i + 1);
        }
      });
    }
    for (int c = 0; c < kChurners; ++c) {
      threads.emplace_back([&, c] {
        std::mt19937 random(2000 + c);
        for (int i = 0; i < kChurnCycles; ++i) {
          churn(random, slots[random() % kSlots], childName, everOpened, everOpenedLock);
          progress[kWorkers + c].store(i + 1);
          std::this_thread::sleep_for(std::chrono::microseconds(random() % 500));
        }
      });
    }
    for (std::thread& t : threads) t.join();
  }
  std::printf("stress: %llu calls made\n", static_cast<unsigned long long>(callsMade.load()));
  EXPECT_EQ(0u, badCodes.load()) << "calls returned codes they may not (listed above)";

  // Close everything and give back our own hold.
  for (Slot& slot : slots) EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(slot.handle, 0));
  EXPECT_STATUS(kStatusSuccess, KavrelDll_ReleaseResourceIndex("stress:child:value"));

  // Every handle is dead to the library and given back to the services.
  for (KavrelSession s : everOpened) EXPECT_STATUS(kStatusInvalidSession, KavrelDll_Close(s, 0));
  EXPECT_EQ(0u, kavrelsim_openHandleCount());
  EXPECT_EQ(0u, kavrelsim_traditionalSessionCount());
  // No name keeps a hold: every index reads as unknown.
  for (int32_t i = 0; i < 64; ++i) {
    const char* name = nullptr;
    EXPECT_STATUS(kStatusInternalError, KavrelDll_GetResourceName(i, &name))
        << "index " << i << " still names " << (name ? name : "");
  }
}

}  // namespace
