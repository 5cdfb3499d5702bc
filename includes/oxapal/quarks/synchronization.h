// Mutexes, manual-reset events, a short sleep and 32-bit atomics: the operating
// system's synchronisation as the session core uses it.
//
// Primitives are created explicitly and report failure as a status, so that a
// lack of memory or of system resources reaches the caller as a code instead of
// an abort. A primitive that was never created may be destroyed safely.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "errors/status_codes.h"

namespace oxapal {

class Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // kStatusSuccess, or kStatusOutOfMemory when the mutex cannot be made.
  oxerr::Status create();
  bool created() const { return impl_ != nullptr; }
  void destroy() { impl_.reset(); }

  void lock() { impl_->lock(); }
  void unlock() { impl_->unlock(); }

 private:
  std::unique_ptr<std::mutex> impl_;
};

// Scoped ownership of a Mutex.
class MutexLock {
 public:
  explicit MutexLock(Mutex& m) : m_(m) { m_.lock(); }
  ~MutexLock() { m_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& m_;
};

// An event that stays signalled until it is reset; a wait has no time limit.
class ManualResetEvent {
 public:
  ManualResetEvent() = default;
  ManualResetEvent(const ManualResetEvent&) = delete;
  ManualResetEvent& operator=(const ManualResetEvent&) = delete;

  // kStatusSuccess, or kStatusSystemError when the event cannot be made.
  oxerr::Status create(bool signalled);
  bool created() const { return impl_ != nullptr; }
  void destroy() { impl_.reset(); }

  void set();
  void reset();
  void wait();

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool signalled = false;
  };
  std::unique_ptr<State> impl_;
};

void sleepOneMillisecond();

// The 32-bit atomics of the platform. Each returns the value held before it ran,
// so callers can tell whether they were the last or the first.
inline int32_t atomicIncrement(std::atomic<int32_t>& v) {
  return v.fetch_add(1, std::memory_order_acq_rel);
}
inline int32_t atomicDecrement(std::atomic<int32_t>& v) {
  return v.fetch_sub(1, std::memory_order_acq_rel);
}
inline int32_t atomicExchange(std::atomic<int32_t>& v, int32_t value) {
  return v.exchange(value, std::memory_order_acq_rel);
}
// Stores desired when v holds expected; returns what v held.
inline int32_t atomicCompareExchange(std::atomic<int32_t>& v, int32_t desired, int32_t expected) {
  v.compare_exchange_strong(expected, desired, std::memory_order_acq_rel,
                            std::memory_order_acquire);
  return expected;
}

}  // namespace oxapal
