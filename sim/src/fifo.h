// One FIFO of a simulated image: a ring of elements between the host and the
// target.
//
// The host side is the caller of the session operations: it writes a
// host-to-target FIFO and reads a target-to-host one, by copy or through regions
// acquired straight in the ring. The target side is the image's model, which
// takes from host-to-target FIFOs and pushes into target-to-host ones. The ring is
// a kavrel_ring single-producer, single-consumer ring (ring/spsc_ring.h) whose
// consumer is one side and producer the other; data moves by memcpy of contiguous
// spans (at most two per transfer, since the ring wraps once).
//
// Who holds what:
//   - The host's end is taken in turns through its end word: one
//     read-modify-write takes it, a plain store gives it back. A copy that finds
//     its elements (or room) there does nothing else: no mutex, and no call into
//     the model unless the model waits for the room the copy made. A host thread
//     that finds the end taken, and every call that has to wait, changes the FIFO's
//     state, or acquires or releases regions, goes the locked way: the FIFO's
//     mutex, then the end's turn, which only a copy without the lock can hold then
//     and which is polled for, since that copy wakes no one. So several threads on
//     one host end take turns, and only the one that finds it free skips the mutex.
//   - The target's end is used under the FIFO's mutex only.
//   - Start, stop, reset and changes of depth hold both, so no copy runs across
//     them.
//   - The model is told of room (fifoSpace) when it waits for it: when a push or
//     move found or left the ring full, or when the model asked for the room, the
//     target leaves its wish on the host end (taking the end's turn for it); the
//     host takes the wish with the turn that frees room and tells the model after
//     it. It is told of data in host-to-target FIFOs after every host write.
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
#include "fifo_memory.h"
#include "ring/spsc_ring.h"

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
  bool tellTarget = false;     // the model is to be told of the change (Image::fifoChanged)
};

// What a release of acquired elements did.
struct Released {
  size_t targetAvailable = 0;
  bool tellTarget = false;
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
  // The outcome of a transfer that timed out with remaining elements (or room).
  static Transfer timedOutWith(size_t remaining) {
    Transfer t;
    t.timedOut = true;
    t.remaining = remaining;
    return t;
  }
  Transfer write(const void* data, size_t count, const Deadline& deadline, uint64_t generation,
                 const std::atomic<bool>& cancel);
  // Acquires a region of up to count elements for the host's direction, once
  // count elements (or room) are there. The region ends at the ring's end, so it
  // may hold fewer than count; the next acquire continues after it.
  Transfer acquire(size_t count, const Deadline& deadline, uint64_t generation,
                   const std::atomic<bool>& cancel);
  // Gives back the oldest count acquired elements: read ones free their room,
  // written ones become data for the target.
  Released release(size_t count);

  // -- target side ------------------------------------------------------------
  // Elements pushed into a started target-to-host FIFO, as many as fit.
  size_t push(const void* data, size_t count);
  // Elements taken from a host-to-target FIFO, as many as there are.
  size_t take(void* data, size_t count);
  // What the target can take from a host-to-target FIFO, or the room it has to
  // push into a target-to-host one; 0 while the FIFO is stopped.
  size_t targetAvailable() const;
  // The same when the model asks: a model that asks for room will be told of more.
  size_t targetAsks();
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
  class HostTurn;

  // The end words come from the header, which stays for the FIFO's life: the ends'
  // objects are replaced at a start, under the turn that a caller takes here.
  std::atomic<uint32_t>& hostEnd() const {
    return def_.targetToHost ? header_->consumerEnd : header_->producerEnd;
  }
  // The copies without the FIFO's lock; false (nothing moved) when the call has to
  // go the locked way.
  bool tryRead(void* data, size_t count, uint64_t generation, Transfer& t);
  bool tryWrite(const void* data, size_t count, uint64_t generation, Transfer& t);
  // Under the mutex, at the target's end of a target-to-host FIFO: the model waits
  // for room, and the producer's view of head is brought up to date.
  void wantRoom();
  // Data into the ring at the producer's end: Bool elements hold 0 or 1 whatever byte was passed.
  void copyIn(uint64_t position, const void* data, size_t count);
  // The side's view of the other end's index, checked; a ring whose words broke a
  // rule fails the call.
  void refresh(kavrel_ring::RingConsumer& end) const;
  void refresh(kavrel_ring::RingProducer& end) const;
  [[noreturn]] void failRing(kavrel_ring::RingFault fault) const;
  void stopLocked();
  void setDepthLocked(size_t depth);
  // Gives the ring room for depth_ elements and empties it, before a start.
  void allocateLocked();
  // Waits under the lock, between turns of the host end, until ready() holds;
  // false on timeout. Fails on a stop (generation changed) or a cancel.
  template <typename Ready>
  bool waitFor(std::unique_lock<std::mutex>& lock, HostTurn& turn, const Deadline& deadline,
               uint64_t generation, const std::atomic<bool>& cancel, Ready ready);
  // What read and write share on the locked way: waits until available() reaches
  // count, then moves the elements with move().
  template <typename Available, typename Move>
  Transfer copy(size_t count, const Deadline& deadline, uint64_t generation,
                const std::atomic<bool>& cancel, Available available, Move move);
  void publishRunLocked() {
    run_.store(generation_ << 1 | (started_ ? 1 : 0), std::memory_order_release);
  }
  // These need the mutex and the host's turn: both ends' own indices are then still.
  size_t queuedBothHeld() const { return static_cast<size_t>(producer_.tail() - consumer_.head()); }
  size_t targetAvailableBothHeld() const {
    if (!started_) return 0;
    return def_.targetToHost ? depth_ - queuedBothHeld() : queuedBothHeld();
  }
  // The host's view (under its turn), acquired elements left out.
  size_t readableHost() const { return static_cast<size_t>(consumer_.available()) - acquired_; }
  size_t writableHost() const {
    return depth_ - static_cast<size_t>(producer_.queued()) - acquired_;
  }
  // Wakes waiting calls after a change; only when there are any, since the
  // waiters count themselves under the lock before they sleep.
  void notifyIfWaited(bool waited) {
    if (waited) wakeWaits(changed_, clock_);
  }

  const FifoDef def_;
  Clock* const clock_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  // The ring's control words: one block for the FIFO's life, since a host thread
  // may take the end's turn at any time; the data may be replaced on a change of
  // depth.
  FifoBlock headerBlock_;
  kavrel_ring::RingHeader* header_ = nullptr;
  FifoBlock dataBlock_;
  // The consumer and producer ends; the host is the consumer of a target-to-host
  // FIFO and the producer of a host-to-target one. Each end's own fields are used
  // by its side only (the host under its turn, the target under the mutex).
  mutable kavrel_ring::RingConsumer consumer_;
  mutable kavrel_ring::RingProducer producer_;
  // Written with the mutex and the host's turn held; read under either.
  size_t depth_;
  size_t acquired_ = 0;  // host regions: at the consumer's head or the producer's tail
  bool started_ = false;
  size_t pendingDepth_ = 0;  // the mutex
  uint64_t generation_ = 0;  // counts stops
  uint32_t waiters_ = 0;     // calls sleeping on changed_, under the mutex
  // generation_ << 1 | started_, for transfers that find the FIFO started.
  std::atomic<uint64_t> run_{0};
  // Set once a region or the ring's address was handed out: from then on no ring
  // of this FIFO is freed or shrunk while the FIFO lives, since the host may still
  // write or read through a region that a stop or another session's change of
  // depth took from it.
  bool exposed_ = false;
  std::vector<FifoBlock> retired_;
};

}  // namespace kavrel_sim
