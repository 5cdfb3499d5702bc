// Faults injected into the simulated target's operations (kavrel_sim_faults.h).
#pragma once

#include <atomic>
#include <bitset>
#include <cstdint>
#include <mutex>
#include <vector>

#include "operations.h"

namespace kavrel_sim {

inline constexpr int64_t kAnyResource = -1;

class Faults {
 public:
  enum class Kind { Fail, Timeout, LoseSession };

  // 0 or a code for the C functions.
  int32_t inject(Kind kind, const char* operation, int64_t resource, int32_t code, uint32_t times);
  void clear();
  uint32_t fired() const { return fired_.load(); }

  // The code of a Fail fault that this call hits, or 0.
  int32_t failure(Op op, int64_t resource) { return empty() ? 0 : take(Kind::Fail, op, resource); }
  // Whether a Timeout fault hits this call.
  bool timeout(Op op, int64_t resource) {
    return !empty() && take(Kind::Timeout, op, resource) != 0;
  }
  // The code of a LoseSession fault that this download hits, or 0.
  int32_t sessionLoss() {
    return empty() ? 0 : take(Kind::LoseSession, Op::download, kAnyResource);
  }

 private:
  struct Rule {
    Kind kind;
    std::bitset<kOpCount> ops;
    int64_t resource;
    int32_t code;
    uint32_t remaining;  // kForever: until cleared
  };
  bool empty() const { return rules_.load(std::memory_order_acquire) == 0; }
  int32_t take(Kind kind, Op op, int64_t resource);

  std::mutex mutex_;
  std::vector<Rule> rules_list_;
  std::atomic<uint32_t> rules_{0};  // rules with calls left to hit, so that no fault costs a lock
  std::atomic<uint32_t> fired_{0};
};

Faults& faults();

// The injected fault that hit the calling thread's current call ("fail",
// "timeout", "sessionLost"), for the call's trace line: each call starts with
// none (nullptr) and marks the one that hit it.
void noteCallFault(const char* fault);
const char* callFault();

}  // namespace kavrel_sim
