// The memory a target server shares with a local client for one session: a call
// slot (control words, then the serialised request or reply) and a payload area
// that FIFO copies move their elements through.
//
// The server makes the memory (a sealed memory file: neither side can shrink or
// grow it) and hands it over its memory socket, beside its main socket. The
// client writes a request and bumps `request`; the server copies the request out
// once, checks it, carries it out and answers by setting `reply` to the same
// number. Each side spins briefly on the other's word and then sleeps on it (a
// futex), telling the other side that it sleeps, so that a wake-up costs a
// system call only when someone sleeps.
//
// Nothing here is trusted by the server: every number it reads is copied once
// and checked against its own constants.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kavrel_wire {

// What a slot's request carries.
enum class SlotKind : uint32_t {
  kCall = 1,       // a serialised Request; the reply a serialised Reply
  kReadFifo = 2,   // a serialised FifoCopy header; the elements into the payload
  kWriteFifo = 3,  // the same, with the elements in the payload
};

inline constexpr uint32_t kSlotMagic = 0x4b56534c;  // "KVSL"
inline constexpr uint32_t kSlotVersion = 1;
// The largest FIFO copy through the payload; a larger one travels over gRPC.
inline constexpr size_t kSlotPayloadBytes = size_t{4} << 20;
// The largest serialised request or reply of a call (a register array, a region's
// elements); a call that may need more travels over gRPC.
inline constexpr size_t kSlotMessageBytes = kSlotPayloadBytes + 64 * 1024;
// A FIFO copy's header and its result.
inline constexpr size_t kSlotHeaderBytes = 512;

struct SlotControl {
  uint32_t magic;
  uint32_t version;
  uint64_t session;
  // Bumped by the client for each request; the server's futex word.
  std::atomic<uint32_t> request;
  // Set by the server to the request it answered; the client's futex word.
  std::atomic<uint32_t> reply;
  // Whether a side sleeps on the other's word and wants a wake-up.
  std::atomic<uint32_t> serverSleeps;
  std::atomic<uint32_t> clientSleeps;
  // Set by the server when it serves the slot no more (the session closed): a
  // call waiting in it ends with kavrel_wire::kTargetSessionClosed.
  std::atomic<uint32_t> serverEnded;
  uint32_t kind;           // SlotKind
  uint32_t requestLength;  // bytes of the request in header or message
  uint32_t replyLength;    // bytes of the reply there
  uint32_t reserved;
  uint8_t header[kSlotHeaderBytes];  // a FIFO copy's header, then its result
};
static_assert(std::atomic<uint32_t>::is_always_lock_free);

// The control page, the message area and the payload, each page-aligned.
inline constexpr size_t kSlotControlBytes = 4096;
static_assert(sizeof(SlotControl) <= kSlotControlBytes);
inline constexpr size_t kSlotMessageOffset = kSlotControlBytes;
inline constexpr size_t kSlotPayloadOffset = kSlotMessageOffset + kSlotMessageBytes;
inline constexpr size_t kSlotBytes = kSlotPayloadOffset + kSlotPayloadBytes;

inline SlotControl* slotControl(void* base) {
  return static_cast<SlotControl*>(base);
}
inline uint8_t* slotMessage(void* base) {
  return static_cast<uint8_t*>(base) + kSlotMessageOffset;
}
inline uint8_t* slotPayload(void* base) {
  return static_cast<uint8_t*>(base) + kSlotPayloadOffset;
}

// The memory socket of a server listening on the Unix socket at socketPath:
// beside it, in the same owner-only folder. Empty when the path would be too
// long for a socket.
std::string memorySocketPath(const std::string& socketPath);

// Sleeps while *word holds expected, for at most timeout (none when zero); a
// wake-up, a change or the timeout ends it.
void futexWait(std::atomic<uint32_t>* word, uint32_t expected, std::chrono::microseconds timeout);
void futexWakeAll(std::atomic<uint32_t>* word);

// How long a side spins on the other's word before it sleeps: about twice the
// waits it has recently seen, between a minimum and a maximum, so that a quick
// partner is met without a system call and a slow one costs at most the maximum.
class AdaptiveSpin {
 public:
  static constexpr std::chrono::nanoseconds kMinimum{1000};
  static constexpr std::chrono::nanoseconds kMaximum{50000};
  std::chrono::nanoseconds limit() const;
  // What the last wait took, spun or slept.
  void observe(std::chrono::nanoseconds took);

 private:
  std::chrono::nanoseconds average_{kMaximum / 4};
};

// Spins until *word differs from expected or the spin's limit passes; true when
// it changed. The caller then sleeps.
bool spinWhile(const std::atomic<uint32_t>& word, uint32_t expected,
               std::chrono::nanoseconds limit);

// How either side waits for the other: until word differs from old, spinning
// for spin's limit first and then sleeping on the word with sleeps set (so that
// the other side wakes it), each sleep at most slice() long, until giveUp()
// says to stop. Returns whether the word changed; spin learns what it took.
template <typename Slice, typename GiveUp>
bool awaitChange(std::atomic<uint32_t>& word, uint32_t old, std::atomic<uint32_t>& sleeps,
                 AdaptiveSpin& spin, Slice&& slice, GiveUp&& giveUp) {
  const auto start = std::chrono::steady_clock::now();
  bool changed = spinWhile(word, old, spin.limit());
  while (!changed && !giveUp()) {
    sleeps.store(1);
    // Looked at again after the flag is set: a change just before it would
    // otherwise find nobody to wake.
    if (word.load() == old) futexWait(&word, old, slice());
    sleeps.store(0);
    changed = word.load() != old;
  }
  spin.observe(std::chrono::steady_clock::now() - start);
  return changed;
}

}  // namespace kavrel_wire
