// One FIFO of a simulated image: a ring of elements between the host and the
// target.
//
// The host side is the caller of the session operations: it writes a
// host-to-target FIFO and reads a target-to-host one, by copy or through regions
// acquired straight in the ring. The target side is the image's model, which
// takes from host-to-target FIFOs and pushes into target-to-host ones. All
// bookkeeping is under the FIFO's mutex; data moves by memcpy of contiguous spans
// (at most two per transfer, since the ring wraps once), never element by element.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "bitfile.h"
#include "clock.h"

namespace kavrel_sim {

inline constexpr uint32_t kWaitForever = 0xFFFFFFFF;

// A point in time after a timeout in milliseconds; kWaitForever never comes. The
// clock is read only when a call first has to wait, so that a transfer that finds
// its elements there costs no clock read; the timeout counts from then. On a
// virtual clock (clock given) the deadline is a time of that clock, and the wait
// sleeps there (sleep()).
class Deadline {
 public:
  explicit Deadline(uint32_t timeoutMs, Clock* virtualClock = nullptr)
      : timeoutMs_(timeoutMs), clock_(virtualClock) {}
  bool poll() const { return timeoutMs_ == 0; }
  bool forever() const { return timeoutMs_ == kWaitForever; }
  bool passed() const;
  std::chrono::steady_clock::time_point at() const;
  bool onVirtualClock() const { return clock_ != nullptr; }
  // The same deadline with no timeout (a poll), on the same clock.
  Deadline polling() const { return Deadline(0, clock_); }
  // Sleeps under lock until woken by cv (wall) or by the virtual clock; fails with
  // kSimStatusClockBlocked when the virtual clock finds that the wait could never end.
  void sleep(std::unique_lock<std::mutex>& lock, std::condition_variable& cv) const;

 private:
  ClockTime virtualAt() const;

  uint32_t timeoutMs_;
  Clock* clock_;
  mutable bool known_ = false;
  mutable std::chrono::steady_clock::time_point at_;
  mutable ClockTime virtualAt_ = kClockNever;
};

// Wakes the waits that sleep on cv: through the virtual clock when there is one.
inline void wakeWaits(std::condition_variable& cv, Clock* virtualClock) {
  if (virtualClock)
    virtualClock->wake();
  else
    cv.notify_all();
}

// The outcome of a host transfer.
struct Transfer {
  bool timedOut = false;
  size_t moved = 0;      // elements copied or acquired
  size_t remaining = 0;  // elements still readable, or room still writable, afterwards
  void* region = nullptr;
  size_t targetAvailable = 0;  // what targetAvailable() gave as the transfer ended
};

class Fifo {
 public:
  // virtualClock: the target's clock when it is virtual, else NULL.
  Fifo(const FifoDef& def, Clock* virtualClock);
  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;

  const FifoDef& def() const { return def_; }
  bool targetToHost() const { return def_.targetToHost; }

  // -- host side --------------------------------------------------------------
  // Sets the depth (rounded, see roundFifoDepth) and returns it; the FIFO must be
  // stopped.
  size_t configure(size_t depth);
  // Starts the FIFO if it is stopped. Returns whether it was stopped, and the stop
  // generation that a transfer begun now belongs to.
  bool start(uint64_t* generation);
  // The generation of a started FIFO without taking its lock; false when it is
  // stopped (start() then). A stop after this makes the transfer fail as a stop
  // after start() would.
  bool startedGeneration(uint64_t* generation) const {
    const uint64_t run = run_.load(std::memory_order_acquire);
    *generation = run >> 1;
    return (run & 1) != 0;
  }
  // Stops the FIFO and discards its elements and acquired regions; waiting calls
  // return kSimStatusFifoStopped.
  void stop();
  // The image's reset: stop, and the depth back to the bitfile's when reload is set.
  void reset(bool reload);

  // Copying transfers. Both wait until all count elements (or all the room for
  // them) are there, then move them at once; a timeout moves nothing.
  Transfer read(void* data, size_t count, const Deadline& deadline, uint64_t generation,
                const std::atomic<bool>& cancel);
  Transfer write(const void* data, size_t count, const Deadline& deadline, uint64_t generation,
                 const std::atomic<bool>& cancel);
  // Acquires a region of up to count elements for the host's direction, once
  // count elements (or room) are there. The region ends at the ring's end, so it
  // may hold fewer than count; the next acquire continues after it.
  Transfer acquire(size_t count, const Deadline& deadline, uint64_t generation,
                   const std::atomic<bool>& cancel);
  // Gives back the oldest count acquired elements: read ones free their room,
  // written ones become data for the target. Returns targetAvailable() after it.
  size_t release(size_t count);

  // -- target side ------------------------------------------------------------
  // Elements pushed into a started target-to-host FIFO, as many as fit.
  size_t push(const void* data, size_t count);
  // Elements taken from a host-to-target FIFO, as many as there are.
  size_t take(void* data, size_t count);
  // What the target can take from a host-to-target FIFO, or the room it has to
  // push into a target-to-host one; 0 while the FIFO is stopped.
  size_t targetAvailable() const;
  // Moves as many elements as possible from a host-to-target FIFO into a started
  // target-to-host one of the same element size.
  static size_t move(Fifo& from, Fifo& to);

  // -- properties and state ---------------------------------------------------
  size_t depth() const;
  size_t queued() const;  // elements in the ring, acquired ones included
  // What the host could read or write now without waiting.
  size_t hostAvailable() const;
  bool started() const;
  // The ring's first byte (NULL before the first start); the ring is kept from
  // then on, since the host may hold the address.
  void* ringAddress();
  void setPendingDepth(size_t depth);
  // The depth the next commit sets; 0 when none is pending.
  size_t pendingDepth() const;
  // Applies a pending depth set through the Depth property; true when one was
  // applied.
  bool commit();

  // Wakes every waiting call so that it looks at its cancel flag again.
  void wake();

 private:
  size_t mask(size_t position) const { return position & (depth_ - 1); }
  uint8_t* at(size_t position) { return ring_.data() + mask(position) * def_.elementSize; }
  // Copies count elements between the ring at position and outside memory, in at
  // most two spans.
  void copyOut(size_t position, void* data, size_t count);
  void copyIn(size_t position, const void* data, size_t count);
  void checkCount(size_t count) const;
  void stopLocked();
  void setDepthLocked(size_t depth);
  // Gives the ring room for depth_ elements before a start.
  void allocateLocked();
  // Waits under lock until ready() holds; false on timeout. Fails on a stop
  // (generation changed) or a cancel.
  template <typename Ready>
  bool waitFor(std::unique_lock<std::mutex>& lock, const Deadline& deadline, uint64_t generation,
               const std::atomic<bool>& cancel, Ready ready);
  // What read and write share: waits under the lock until available() reaches
  // count, then moves the elements with move().
  template <typename Available, typename Move>
  Transfer copy(size_t count, const Deadline& deadline, uint64_t generation,
                const std::atomic<bool>& cancel, Available available, Move move);
  void publishRunLocked() {
    run_.store(generation_ << 1 | (started_ ? 1 : 0), std::memory_order_release);
  }
  // Keeps queuedHint_ equal to tail_ - head_; called under the lock after each
  // change of either.
  void publishQueuedLocked() { queuedHint_.store(tail_ - head_, std::memory_order_release); }
  size_t targetAvailableLocked() const {
    if (!started_) return 0;
    return def_.targetToHost ? depth_ - (tail_ - head_) : tail_ - head_;
  }
  // Wakes waiting calls after a change; only when there are any, since the
  // waiters count themselves under the lock before they sleep.
  void notifyIfWaited(bool waited) {
    if (waited) wakeWaits(changed_, clock_);
  }
  size_t readableLocked() const { return tail_ - head_ - acquired_; }
  size_t writableLocked() const { return depth_ - (tail_ - head_) - acquired_; }

  const FifoDef def_;
  Clock* const clock_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<uint8_t> ring_;
  size_t depth_;
  size_t pendingDepth_ = 0;
  size_t head_ = 0;      // oldest element, counted from 0 since the last stop
  size_t tail_ = 0;      // one past the newest element
  size_t acquired_ = 0;  // host regions: at head_ (target to host) or at tail_ (host to target)
  bool started_ = false;
  uint64_t generation_ = 0;  // counts stops
  uint32_t waiters_ = 0;     // calls sleeping on changed_
  // generation_ << 1 | started_, for transfers that find the FIFO started.
  std::atomic<uint64_t> run_{0};
  // tail_ - head_, so that a move out of an empty FIFO needs no lock. It is
  // written under the lock, so a caller that changed the other FIFO of a move
  // under that one's lock and then looks here sees every element that a move
  // holding both locks could have missed.
  std::atomic<size_t> queuedHint_{0};
  // Set once a region or the ring's address was handed out: from then on no ring
  // of this FIFO is freed or shrunk while the FIFO lives, since the host may still
  // write or read through a region that a stop or another session's change of
  // depth took from it.
  bool exposed_ = false;
  std::vector<std::vector<uint8_t>> retired_;
};

}  // namespace kavrel_sim
