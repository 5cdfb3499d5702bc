// Waits that a flag can end: a long or endless wait of the target is made as a
// series of calls of at most kWaitSliceMs each, and the flag is looked at between
// them. A call that times out has moved nothing (the target's transfers and waits
// are all or nothing), so giving up between two calls loses and repeats nothing.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>

namespace kavrel_cli {

inline constexpr uint32_t kWaitSliceMs = 100;

// Thrown by a wait whose cancel flag was raised while it waited.
class WaitCancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "the wait was cancelled"; }
};

// Calls attempt(milliseconds), which returns true when its call timed out, until a
// call does not time out (true is returned) or the timeout has passed (false: the
// last call's timeout is the wait's answer). 0xFFFFFFFF waits for ever. Without a
// flag, or with a timeout of one slice or less, attempt is called once with the
// whole timeout. A call that times out in less than half its slice is the target's
// own answer (an injected fault, a target that does not wait) and ends the wait too.
template <typename Attempt>
bool waitInSlices(uint32_t timeout, const std::atomic<bool>* cancel, Attempt&& attempt) {
  if (cancel == nullptr || timeout <= kWaitSliceMs) return !attempt(timeout);
  using Clock = std::chrono::steady_clock;
  const bool forever = timeout == 0xFFFFFFFFu;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout);
  while (true) {
    const Clock::time_point started = Clock::now();
    uint32_t slice = kWaitSliceMs;
    if (!forever) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - started);
      slice = static_cast<uint32_t>(std::clamp<int64_t>(left.count(), 0, kWaitSliceMs));
    }
    if (!attempt(slice)) return true;
    if (cancel->load()) throw WaitCancelled();
    if (!forever && Clock::now() >= deadline) return false;
    if (Clock::now() - started < std::chrono::milliseconds(kWaitSliceMs / 2)) return false;
  }
}

}  // namespace kavrel_cli
