// The call trace of the simulated target (kavrel_sim_faults.h, docs/traces.md):
// one JSON line per operation that reaches a target.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "clock.h"
#include "operations.h"

namespace kavrel_sim {

// Trace lines keep their members in the order they were set.
using TraceJson = nlohmann::ordered_json;

// What one call leaves in the trace, besides its status.
struct CallRecord {
  Op op;
  uint64_t generation = 0;  // the trace it was begun in; 0: none was running
  uint64_t seq = 0;
  std::chrono::steady_clock::time_point start;
  // The target's virtual clock and its time at the start, for a call on one; its
  // line then gives virtual times.
  const Clock* clock = nullptr;
  ClockTime clockStart = 0;
  TraceJson args;    // filled only while a trace runs
  TraceJson result;  // what the call returned besides moving elements, if anything
  uint64_t moved = 0;
  int8_t timedOut = -1;  // -1: the call has no timeout
  const char* fault = nullptr;
};

// Who made the call.
struct CallerInfo {
  uint64_t session;
  uint32_t handle;  // 0: not known
  const std::string* target;
};

class Trace {
 public:
  bool on() const { return generation_.load(std::memory_order_acquire) != 0; }
  // Numbers the call when a trace runs.
  void begin(CallRecord& call);
  // Writes the call's line. Never throws and never changes anything the caller
  // sees: a line that cannot be written ends the trace and is reported once.
  void end(const CallRecord& call, const CallerInfo& caller, int32_t status) noexcept;

  int32_t start(const char* path);
  int32_t stop();

 private:
  void failLocked(const std::string& why);

  std::mutex mutex_;
  std::atomic<uint64_t> generation_{0};  // 0 while no trace runs
  uint64_t lastGeneration_ = 0;
  std::atomic<uint64_t> seq_{0};
  std::FILE* file_ = nullptr;
  std::string path_;
  std::chrono::steady_clock::time_point origin_;
  std::string failure_;  // why the last trace stopped on its own, until stop reports it
};

Trace& trace();

}  // namespace kavrel_sim
