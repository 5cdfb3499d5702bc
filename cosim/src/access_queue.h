// Register accesses on their way to whichever thread clocks the design.
//
// A host thread posts its access here and either takes the design's lock and
// carries it out itself, or, when another thread holds the lock to clock the
// design (the tick thread of a free-running design), sleeps until that thread
// has carried it out. The clocking thread looks here between its batches of
// cycles, with one relaxed load, so a free-running design is never stopped to
// hand its lock over.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "register_access.h"

namespace kavrel_cosim {

class AccessQueue {
 public:
  // -- the host thread that owns the access -----------------------------------
  void post(RegisterAccess* access) {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.push_back(access);
    pending_.store(true, std::memory_order_release);
  }
  // True once the access finished; false after the time given.
  template <typename Duration>
  bool waitFinished(const RegisterAccess* access, Duration time) {
    std::unique_lock<std::mutex> lock(mutex_);
    return finishedOne_.wait_for(lock, time, [&] { return access->finished; });
  }

  // -- the thread that holds the design's lock --------------------------------
  bool pending() const { return pending_.load(std::memory_order_relaxed); }
  // The oldest access posted, or nullptr.
  RegisterAccess* take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (waiting_.empty()) return nullptr;
    RegisterAccess* a = waiting_.front();
    waiting_.pop_front();
    pending_.store(!waiting_.empty(), std::memory_order_relaxed);
    return a;
  }
  // Hands the outcome, already in the access, to its owner: from here on the
  // owner may return, so the caller no longer touches it.
  void finish(RegisterAccess* access) {
    std::lock_guard<std::mutex> lock(mutex_);
    access->finished = true;
    finishedOne_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable finishedOne_;
  std::deque<RegisterAccess*> waiting_;
  std::atomic<bool> pending_{false};
};

}  // namespace kavrel_cosim
