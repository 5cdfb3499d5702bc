// How long a host thread that waits on a free-running design sleeps before it
// looks at the FIFOs again.
//
// Waking a sleeping thread costs the waker a system call and often an
// interrupt to another core, and the waker here would be the tick thread, whose
// time is the design's speed. So the tick thread never wakes waiters in the
// steady state: it measures how fast the design runs, and a waiter sleeps on its
// own timer for about the time the design takes for a given number of cycles,
// a part of the smallest ring, so that neither side of a stream runs dry.
// Faults and the image's events wake sleepers at once.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kavrel_cosim {

class WaitPace {
 public:
  using Nanoseconds = std::chrono::nanoseconds;
  static constexpr Nanoseconds kShortest = std::chrono::microseconds(20);
  static constexpr Nanoseconds kLongest = std::chrono::milliseconds(2);

  // Waiters look again after about this many cycles.
  void setCycles(uint64_t cycles) { cycles_ = std::max<uint64_t>(cycles, 1); }

  // The tick thread: `cycles` took `time`.
  void measured(uint64_t cycles, Nanoseconds time) {
    if (cycles == 0) return;
    const double perCycle = static_cast<double>(time.count()) / static_cast<double>(cycles);
    const double want =
        std::clamp(perCycle * static_cast<double>(cycles_), static_cast<double>(kShortest.count()),
                   static_cast<double>(kLongest.count()));
    // Smoothed, so that one slow tick (the machine busy elsewhere) does not make
    // waiters oversleep.
    const int64_t old = sleep_.load(std::memory_order_relaxed);
    sleep_.store((3 * old + static_cast<int64_t>(want)) / 4, std::memory_order_relaxed);
  }

  // A waiting host thread: sleeps for the paced time, or until wake().
  void sleep() {
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t seen = generation_;
    woken_.wait_for(lock, Nanoseconds(sleep_.load(std::memory_order_relaxed)),
                    [&] { return generation_ != seen; });
  }
  void wake() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++generation_;
    }
    woken_.notify_all();
  }

 private:
  uint64_t cycles_ = 4096;
  std::atomic<int64_t> sleep_{
      std::chrono::duration_cast<Nanoseconds>(std::chrono::microseconds(100)).count()};
  std::mutex mutex_;
  std::condition_variable woken_;
  uint64_t generation_ = 0;
};

}  // namespace kavrel_cosim
