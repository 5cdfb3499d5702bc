#include "call_slot.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

#include "kavrel_remote/remote_status_codes.h"

namespace kavrel_remote {
namespace wire = kavrel::wire::v1;
using namespace kavrel_wire;

namespace {

// A sleeping call looks at whether the server went at least this often; the
// server's going wakes it at once as well.
constexpr auto kSleepSlice = std::chrono::microseconds(1000000);

}  // namespace

CallSlot::CallSlot(void* memory) : memory_(memory) {}

CallSlot::~CallSlot() {
  munmap(memory_, kSlotBytes);
}

void CallSlot::serverGone() {
  gone_ = true;
  SlotControl* c = slotControl(memory_);
  // The server is gone; the word is this process's to move, so that a wait
  // that begins after this returns at once.
  c->reply.fetch_add(0x80000000u);
  futexWakeAll(&c->reply);
}

int32_t CallSlot::exchange(SlotKind kind, uint32_t length, std::chrono::milliseconds deadline) {
  using Clock = std::chrono::steady_clock;
  SlotControl* c = slotControl(memory_);
  c->kind = static_cast<uint32_t>(kind);
  c->requestLength = length;
  const uint32_t asked = ++sequence_;
  uint32_t seen = c->reply.load();
  const auto end = deadline.count() > 0 ? Clock::now() + deadline : Clock::time_point::max();
  c->request.store(asked);
  if (c->serverSleeps.load() != 0) futexWakeAll(&c->request);
  auto slice = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - Clock::now());
    return std::max(std::chrono::microseconds(1), std::min(left, kSleepSlice));
  };
  auto giveUp = [&] { return gone_.load() || c->serverEnded.load() != 0 || Clock::now() >= end; };
  while (c->reply.load() != asked) {
    awaitChange(c->reply, seen, c->clientSleeps, spin_, slice, giveUp);
    seen = c->reply.load();
    if (seen == asked) break;
    if (c->serverEnded.load() != 0) {
      failed_ = true;
      return kavrel_wire::kTargetSessionClosed;
    }
    if (giveUp()) {
      failed_ = true;
      return kRemoteStatusServerUnreachable;
    }
  }
  return 0;
}

CallSlot::Outcome CallSlot::call(const wire::Request& request, wire::Reply* reply,
                                 std::chrono::milliseconds deadline) {
  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  if (!lock || failed_.load()) return std::nullopt;
  const size_t size = request.ByteSizeLong();
  if (!fits(size)) return std::nullopt;
  request.SerializeToArray(slotMessage(memory_), static_cast<int>(size));
  if (const int32_t code = exchange(SlotKind::kCall, static_cast<uint32_t>(size), deadline))
    return code;
  const uint32_t length = slotControl(memory_)->replyLength;
  if (length > kSlotMessageBytes || !reply->ParseFromArray(slotMessage(memory_), length)) {
    failed_ = true;
    return kRemoteStatusInternalError;
  }
  return 0;
}

CallSlot::Outcome CallSlot::copy(bool hostReads, const wire::FifoCopy& header, void* data,
                                 size_t bytes, wire::FifoCopyReply* reply,
                                 std::chrono::milliseconds deadline) {
  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  if (!lock || failed_.load() || !fitsCopy(bytes)) return std::nullopt;
  SlotControl* c = slotControl(memory_);
  const size_t size = header.ByteSizeLong();
  if (size > kSlotHeaderBytes) return std::nullopt;
  header.SerializeToArray(c->header, static_cast<int>(size));
  // One copy each way: the caller's elements into the shared payload, which the
  // target's own copy takes into its ring; a read the other way round.
  if (!hostReads && bytes != 0) std::memcpy(slotPayload(memory_), data, bytes);
  if (const int32_t code = exchange(hostReads ? SlotKind::kReadFifo : SlotKind::kWriteFifo,
                                    static_cast<uint32_t>(size), deadline))
    return code;
  const uint32_t length = c->replyLength;
  if (length > kSlotHeaderBytes || !reply->ParseFromArray(c->header, length)) {
    failed_ = true;
    return kRemoteStatusInternalError;
  }
  if (hostReads && reply->code() >= 0 && !reply->timed_out() && bytes != 0)
    std::memcpy(data, slotPayload(memory_), bytes);
  return 0;
}

}  // namespace kavrel_remote
