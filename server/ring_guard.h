// What keeps the server's own writes into a target's rings apart from the calls
// that take a ring's regions back (a stop, a change of depth, a reset, abort,
// download or close) in any session of the same target.
//
// The server writes a client's elements into ring regions it holds on the
// client's behalf. A region handed out before such a call is no longer the
// client's: the ring may have been restarted, or another session may hold the same
// memory now. Every call that may take regions back runs under the guard and
// advances its generation; a write into a region runs under the guard only when
// the generation is still the one the region was acquired in.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace kavrel_server {

class RingGuard {
 public:
  // Held while a call that may take regions back runs: advances the generation.
  class Change {
   public:
    explicit Change(RingGuard& guard) : lock_(guard.mutex_) {
      guard.generation_.fetch_add(1, std::memory_order_acq_rel);
    }

   private:
    std::lock_guard<std::mutex> lock_;
  };

  // Held while the server writes into or reads out of a region, or releases one.
  std::unique_lock<std::mutex> hold() { return std::unique_lock<std::mutex>(mutex_); }

  // The generation now; a region acquired after this read belongs to it unless it
  // changes before the acquire returns.
  uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

  // Held by whoever acquires or releases regions of one FIFO on the server's side:
  // a streamed copy from its first acquire to its release, a client's acquire or
  // release for the length of the call. The ring gives regions out and takes them
  // back oldest first, so a copy's regions must not interleave with others'.
  std::timed_mutex& turns(uint32_t fifo) {
    std::lock_guard<std::mutex> lock(turnsMutex_);
    std::unique_ptr<std::timed_mutex>& turn = turns_[fifo];
    if (!turn) turn = std::make_unique<std::timed_mutex>();
    return *turn;
  }

 private:
  std::mutex turnsMutex_;
  std::map<uint32_t, std::unique_ptr<std::timed_mutex>> turns_;
  std::mutex mutex_;
  std::atomic<uint64_t> generation_{0};
};

}  // namespace kavrel_server
