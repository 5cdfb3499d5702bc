#include "fifo_stream.h"

#include <algorithm>
#include <cstring>

#include "kavrel/kavrel.h"
#include "kavrel_sim/kavrel_sim.h"
#include "wire.h"

namespace kavrel_server {
namespace {

// The regions that hold one transfer: the ring wraps at most once, so two.
struct Spans {
  Region part[2];
  int parts = 0;
};

// Waits, with the caller's timeout, for the FIFO's turn and until the ring holds
// all the elements (or all the room), and acquires them; *turnHeld keeps the turn
// until the regions are released. The copy of no elements first gives the target's
// answer to the copy itself: a FIFO that cannot be started, a region the host
// holds, an injected fault.
CopyResult reserve(HostedSession& s, bool hostReads, const StreamedCopy& c, const WaitEnd& end,
                   std::unique_lock<std::timed_mutex>* turnHeld, Spans* spans) {
  CopyResult result;
  Turn turn = takeTurn(s, c.header.fifo(), c.header.timeout(), end);
  if (!turn.lock) {
    result.code = turn.code;
    result.timedOut = turn.timedOut;
    return result;
  }
  *turnHeld = std::move(turn.lock);
  uint8_t none = 0;
  result =
      copyFifo(s, hostReads, c.header.fifo(), c.header.type(), c.elementSize, &none, 0, 0, end);
  if (result.code < 0 || result.timedOut || c.header.count() == 0) return result;
  const Region first = acquireRegion(s, hostReads, c.header.fifo(), c.header.type(), c.elementSize,
                                     c.header.count(), turn.timeLeft, end);
  result.code = first.code != 0 ? first.code : result.code;
  result.timedOut = first.timedOut;
  result.remaining = first.remaining;
  if (first.code < 0 || first.timedOut) return result;
  spans->part[spans->parts++] = first;
  if (first.count == c.header.count()) return result;
  // The first region ended at the ring's end; the rest of the elements are there
  // already, from the ring's start.
  const Region rest = acquireRegion(s, hostReads, c.header.fifo(), c.header.type(), c.elementSize,
                                    c.header.count() - first.count, 0, end);
  if (rest.code < 0 || rest.timedOut || rest.count != c.header.count() - first.count) {
    // Only a region acquired by another caller of the same FIFO meanwhile takes
    // what the first acquire waited for, and the ring's regions are then given
    // back in an order neither caller can follow: say so instead of guessing.
    auto held = s.rings().hold();
    if (s.rings().generation() == first.generation) {
      oxerr::CallStatus status = oxerr::makeShortStatus();
      s.object().releaseFifoElements(c.header.fifo(), first.count, &status);
    }
    result.code = rest.code < 0 ? rest.code : kSimStatusFifoRegionHeld;
    result.timedOut = false;
    spans->parts = 0;
    return result;
  }
  spans->part[spans->parts++] = rest;
  result.remaining = rest.remaining;
  return result;
}

bool current(HostedSession& s, const Spans& spans) {
  for (int i = 0; i < spans.parts; ++i)
    if (spans.part[i].generation != s.rings().generation()) return false;
  return true;
}

// Gives the transfer's regions back to the ring: read elements leave it, written
// ones become the target's. The caller holds the guard.
int32_t releaseAll(HostedSession& s, const StreamedCopy& c, const Spans& spans) {
  if (!current(s, spans)) return kSimStatusFifoStopped;
  oxerr::CallStatus status = oxerr::makeShortStatus();
  s.object().releaseFifoElements(c.header.fifo(), c.header.count(), &status);
  return status.code;
}

void merge(CopyResult* result, int32_t code) {
  if (code < 0 || result->code == 0) result->code = code;
}

}  // namespace

CopyResult streamRead(HostedSession& s, const StreamedCopy& c, const WaitEnd& end,
                      const std::function<bool(std::string&&)>& send) {
  Spans spans;
  std::unique_lock<std::timed_mutex> turn;
  CopyResult result = reserve(s, true, c, end, &turn, &spans);
  if (result.code < 0 || result.timedOut || spans.parts == 0) return result;
  bool gone = false;
  for (int i = 0; i < spans.parts && !gone; ++i) {
    const Region& part = spans.part[i];
    const size_t bytes = part.count * c.elementSize;
    for (size_t sent = 0; sent < bytes && !gone;) {
      const size_t n = std::min(kavrel_wire::kChunkBytes, bytes - sent);
      std::string chunk;
      {
        auto held = s.rings().hold();
        if (!current(s, spans)) {
          result.code = kSimStatusFifoStopped;
          return result;
        }
        chunk.assign(reinterpret_cast<const char*>(part.at) + sent, n);
      }
      sent += n;
      // A client gone mid-transfer has no use for the elements; they still leave
      // the ring, so that the FIFO is not held up by regions nobody releases.
      gone = !send(std::move(chunk));
    }
  }
  auto held = s.rings().hold();
  merge(&result, releaseAll(s, c, spans));
  return result;
}

CopyResult streamWrite(HostedSession& s, const StreamedCopy& c, const WaitEnd& end,
                       std::string first, const std::function<bool(std::string*)>& receive,
                       bool* early) {
  *early = false;
  Spans spans;
  std::unique_lock<std::timed_mutex> turn;
  CopyResult result = reserve(s, false, c, end, &turn, &spans);
  if (result.code < 0 || result.timedOut || spans.parts == 0) return result;
  std::string pending = std::move(first);
  size_t used = 0;
  for (int i = 0; i < spans.parts; ++i) {
    const Region& part = spans.part[i];
    const size_t bytes = part.count * c.elementSize;
    for (size_t filled = 0; filled < bytes;) {
      if (used == pending.size()) {
        pending.clear();
        used = 0;
        if (!receive(&pending)) {
          // The regions stay acquired: releasing them would hand the target
          // elements nobody wrote. A stop, reset or close gives them back.
          *early = true;
          return result;
        }
        continue;
      }
      const size_t n = std::min(bytes - filled, pending.size() - used);
      {
        auto held = s.rings().hold();
        if (!current(s, spans)) {
          result.code = kSimStatusFifoStopped;
          return result;
        }
        std::memcpy(part.at + filled, pending.data() + used, n);
      }
      filled += n;
      used += n;
    }
  }
  auto held = s.rings().hold();
  merge(&result, used == pending.size() ? releaseAll(s, c, spans) : kSimStatusInvalidArgument);
  return result;
}

}  // namespace kavrel_server
