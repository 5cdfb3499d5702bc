/*
 * Builds a mutex and a manually reset event on the standard library, reporting allocation failure
 * as a status; create must succeed before the event's other methods run.
 */
#include "oxapal/quarks/synchronization.h"

#include <chrono>
#include <new>
#include <thread>

namespace oxapal {

oxerr::Status Mutex::create() {
  impl_.reset(new (std::nothrow) std::mutex);
  return impl_ ? kStatusSuccess : kStatusOutOfMemory;
}

oxerr::Status ManualResetEvent::create(bool signalled) {
  impl_.reset(new (std::nothrow) State);
  if (!impl_) return kStatusSystemError;
  impl_->signalled = signalled;
  return kStatusSuccess;
}

void ManualResetEvent::set() {
  {
    std::lock_guard<std::mutex> hold(impl_->mutex);
    impl_->signalled = true;
  }
  // Notified after unlocking, so woken threads need not block on this one.
  impl_->changed.notify_all();
}

void ManualResetEvent::reset() {
  std::lock_guard<std::mutex> hold(impl_->mutex);
  impl_->signalled = false;
}

void ManualResetEvent::wait() {
  std::unique_lock<std::mutex> hold(impl_->mutex);
  // The predicate absorbs spurious wakeups and passes at once if already signalled; waiting leaves
  // the flag set.
  impl_->changed.wait(hold, [this] { return impl_->signalled; });
}

void sleepOneMillisecond() {
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace oxapal
