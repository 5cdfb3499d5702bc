// The client's end of a session's call slot: calls and FIFO copies through the
// memory the server shares with this process (see protocol/call_slot_layout.h).
//
// One call at a time uses the slot; a call that finds it busy (another thread's
// wait), one too large for it, or any call once the slot has failed goes over
// gRPC instead, so that the caller sees no difference but the speed. While no
// call is in flight the client does nothing at all; a call spins briefly for
// its answer and then sleeps on the slot's futex.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

#include "call_slot_layout.h"
#include "wire.h"

namespace kavrel_remote {

class CallSlot {
 public:
  // memory: the mapping of kSlotBytes; given up by the slot.
  explicit CallSlot(void* memory);
  ~CallSlot();
  CallSlot(const CallSlot&) = delete;
  CallSlot& operator=(const CallSlot&) = delete;

  // What a call through the slot came to: not taken (use gRPC), or done with a
  // code: 0 with the reply filled in, or the transport's failure
  // (kRemoteStatusServerUnreachable when no answer came within the deadline or the
  // server went).
  using Outcome = std::optional<int32_t>;

  // A unary call; deadline zero waits for ever.
  Outcome call(const kavrel::wire::v1::Request& request, kavrel::wire::v1::Reply* reply,
               std::chrono::milliseconds deadline);
  // A FIFO copy of bytes bytes between data and the target; header's fields say
  // what it is.
  Outcome copy(bool hostReads, const kavrel::wire::v1::FifoCopy& header, void* data, size_t bytes,
               kavrel::wire::v1::FifoCopyReply* reply, std::chrono::milliseconds deadline);

  // Whether a call of that many request and reply bytes fits.
  static bool fits(size_t bytes) { return bytes <= kavrel_wire::kSlotMessageBytes - 4096; }
  static bool fitsCopy(size_t bytes) { return bytes <= kavrel_wire::kSlotPayloadBytes; }

  // The server went: a call waiting in the slot ends now.
  void serverGone();

 private:
  // Posts the request in the slot and waits for its answer: 0, or why none came
  // (the slot is then of no further use).
  int32_t exchange(kavrel_wire::SlotKind kind, uint32_t length, std::chrono::milliseconds deadline);

  void* const memory_;
  std::mutex mutex_;  // one call at a time in the slot
  uint32_t sequence_ = 0;
  std::atomic<bool> failed_{false};
  std::atomic<bool> gone_{false};
  kavrel_wire::AdaptiveSpin spin_;
};

}  // namespace kavrel_remote
