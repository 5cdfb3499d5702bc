// The platform's event, mutex and atomics as the session core relies on them.
#include "oxapal/quarks/synchronization.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using oxapal::ManualResetEvent;
using oxapal::Mutex;

// Waits for n threads to have counted themselves in.
class Arrivals {
 public:
  void arrive() {
    std::lock_guard<std::mutex> hold(m_);
    ++n_;
    cv_.notify_all();
  }
  void waitFor(int n) {
    std::unique_lock<std::mutex> hold(m_);
    cv_.wait(hold, [&] { return n_ >= n; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int n_ = 0;
};

// Time for a thread that ought to be blocked to run past its wait if it is not.
void letBlockedThreadsRun() {
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

TEST(ManualResetEvent, CreatedSignalledLetsWaitersThrough) {
  ManualResetEvent event;
  ASSERT_EQ(event.create(true), kStatusSuccess);
  EXPECT_TRUE(event.created());
  event.wait();
  event.wait();
}

// One set releases every waiter, and the event stays set until it is reset.
TEST(ManualResetEvent, SetReleasesAllWaitersAndStaysSetUntilReset) {
  ManualResetEvent event;
  ASSERT_EQ(event.create(false), kStatusSuccess);
  constexpr int kWaiters = 4;
  Arrivals arrivals;
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&] {
      arrivals.arrive();
      event.wait();
      released.fetch_add(1);
    });
  }
  arrivals.waitFor(kWaiters);
  letBlockedThreadsRun();
  EXPECT_EQ(released.load(), 0) << "a wait returned before the event was set";

  event.set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(released.load(), kWaiters);
  event.wait();  // still set

  event.reset();
  std::thread late([&] {
    arrivals.arrive();
    event.wait();
    released.fetch_add(1);
  });
  arrivals.waitFor(kWaiters + 1);
  letBlockedThreadsRun();
  EXPECT_EQ(released.load(), kWaiters) << "a wait returned after the event was reset";
  event.set();
  late.join();
  EXPECT_EQ(released.load(), kWaiters + 1);
}

TEST(Mutex, ExcludesOtherThreads) {
  Mutex mutex;
  ASSERT_EQ(mutex.create(), kStatusSuccess);
  EXPECT_TRUE(mutex.created());
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  long counter = 0;  // guarded by mutex only
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        oxapal::MutexLock hold(mutex);
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, long{kThreads} * kRounds);
}

TEST(Primitives, NeverCreatedOnesCanBeDestroyed) {
  Mutex mutex;
  ManualResetEvent event;
  EXPECT_FALSE(mutex.created());
  EXPECT_FALSE(event.created());
  mutex.destroy();
  event.destroy();
  ASSERT_EQ(mutex.create(), kStatusSuccess);
  mutex.destroy();
  EXPECT_FALSE(mutex.created());
}

// Each atomic returns the value held before it ran; compare-exchange stores only
// when the word held the expected value.
TEST(Atomics, ReturnThePreviousValue) {
  std::atomic<int32_t> word{1};
  EXPECT_EQ(oxapal::atomicIncrement(word), 1);
  EXPECT_EQ(word.load(), 2);
  EXPECT_EQ(oxapal::atomicDecrement(word), 2);
  EXPECT_EQ(oxapal::atomicDecrement(word), 1);
  EXPECT_EQ(word.load(), 0);
  EXPECT_EQ(oxapal::atomicExchange(word, 7), 0);
  EXPECT_EQ(word.load(), 7);
  // (word, desired, expected)
  EXPECT_EQ(oxapal::atomicCompareExchange(word, 9, 3), 7);
  EXPECT_EQ(word.load(), 7) << "stored although the word did not hold the expected value";
  EXPECT_EQ(oxapal::atomicCompareExchange(word, 9, 7), 7);
  EXPECT_EQ(word.load(), 9);
}

}  // namespace
