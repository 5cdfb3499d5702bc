// What keeps the server's own writes into a target's rings apart from the calls
// that take a ring's regions back (a stop, a change of depth or of a property, a
// reset, abort, download or a run that resets first) in any session of the same
// target.
//
// A client's write region lives in the server: the client stages its elements and
// the server puts them into the ring region it holds on the client's behalf. A
// region handed out before such a call is no longer the client's: the ring may
// have been restarted, or another session may hold the same memory now. Every
// call that takes regions back runs under the guard and advances the generation
// of what it changes (one FIFO, or all of them); a write into a region runs under
// the guard only while its FIFO's generation is still the one it was acquired in.
// Calls that leave the rings as they are (opens, closes, property reads, copies)
// advance nothing, so they never end another session's use of a ring.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace kavrel_server {

class RingGuard {
 public:
  // A whole target (reset, abort, download) or one FIFO.
  static constexpr uint32_t kAllFifos = ~0u;

  // Held while a call that takes regions back runs: advances the generation of
  // fifo, or of every FIFO.
  class Change {
   public:
    Change(RingGuard& guard, uint32_t fifo) : lock_(guard.mutex_) {
      std::atomic<uint64_t>& counter =
          fifo == kAllFifos ? guard.whole_ : guard.stripes_[fifo % kStripes];
      counter.fetch_add(1, std::memory_order_acq_rel);
    }

   private:
    std::lock_guard<std::mutex> lock_;
  };

  // Held while the server writes into a region, or releases one.
  std::unique_lock<std::mutex> hold() { return std::unique_lock<std::mutex>(mutex_); }

  // The generation of fifo now; a region acquired after this read belongs to it
  // unless it changes before the acquire returns. Both counters only grow, so
  // their sum changes whenever either does. FIFO numbers share a fixed set of
  // counters (a change of one FIFO also ends regions of the FIFOs that share its
  // counter), so that nothing here grows with the numbers clients name.
  uint64_t generation(uint32_t fifo) const {
    return whole_.load(std::memory_order_acquire) +
           stripes_[fifo % kStripes].load(std::memory_order_acquire);
  }

 private:
  static constexpr uint32_t kStripes = 256;
  std::mutex mutex_;
  std::atomic<uint64_t> whole_{0};
  std::array<std::atomic<uint64_t>, kStripes> stripes_{};
};

}  // namespace kavrel_server
