#include "call_slot_layout.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <climits>

namespace kavrel_wire {

std::string memorySocketPath(const std::string& socketPath) {
  std::string path = socketPath + ".memory";
  if (path.size() >= sizeof(sockaddr_un::sun_path)) return "";
  return path;
}

void futexWait(std::atomic<uint32_t>* word, uint32_t expected, std::chrono::microseconds timeout) {
  timespec bound{};
  bound.tv_sec = static_cast<time_t>(timeout.count() / 1000000);
  bound.tv_nsec = static_cast<long>(timeout.count() % 1000000) * 1000;
  // Not the private form: the word lies in memory another process maps.
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT, expected,
          timeout.count() > 0 ? &bound : nullptr, nullptr, 0);
}

void futexWakeAll(std::atomic<uint32_t>* word) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

std::chrono::nanoseconds AdaptiveSpin::limit() const {
  const std::chrono::nanoseconds twice = average_ * 2;
  return twice < kMinimum ? kMinimum : twice > kMaximum ? kMaximum : twice;
}

void AdaptiveSpin::observe(std::chrono::nanoseconds took) {
  // A moving average over about eight waits; a long one (a wait on the target)
  // counts as twice the maximum, so that one does not outweigh many quick ones.
  const std::chrono::nanoseconds sample = took > kMaximum * 2 ? kMaximum * 2 : took;
  average_ += (sample - average_) / 8;
}

bool spinWhile(const std::atomic<uint32_t>& word, uint32_t expected,
               std::chrono::nanoseconds limit) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + limit;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (word.load(std::memory_order_acquire) != expected) return true;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    if (Clock::now() >= end) return word.load(std::memory_order_acquire) != expected;
    // A thread that waits to run on this core (the other side, or the target's
    // own work) goes first: spinning only pays on a core of its own.
    sched_yield();
  }
}

}  // namespace kavrel_wire
