// A target's clock as the tool reaches it: a simulated target of this process
// through the simulated target's functions, a target of a target server through
// libkavrel_remote.so and the server's admin service.
#pragma once

#include <cstdint>
#include <string>

namespace kavrel_cli {

struct ClockState {
  bool isVirtual = false;
  uint64_t now = 0;   // nanoseconds
  bool idle = false;  // after runUntilIdle
};

class TargetClock {
 public:
  // resource: a local resource name, or a remote one (kavrel://HOST:PORT/NAME,
  // kavrel+unix://PATH/NAME).
  explicit TargetClock(const std::string& resource);
  // A target named on the server at address (kavrel://HOST:PORT, kavrel+unix://PATH).
  TargetClock(const std::string& address, const std::string& target);

  // Each throws ExportFailure with the code and the target's sentence.
  ClockState read() const;
  void choose(bool isVirtual) const;
  ClockState advance(uint64_t nanoseconds) const;
  ClockState runUntil(uint64_t nanoseconds) const;
  ClockState runUntilIdle(uint64_t limit) const;
  const std::string& name() const { return target_; }

 private:
  ClockState remote(uint32_t action, uint64_t nanoseconds, bool isVirtual) const;

  std::string address_;  // empty for a local target
  std::string target_;
};

// "sim0: virtual clock at 3600.000000000 s", or the wall clock's time since the
// target was made.
std::string describeClock(const std::string& target, const ClockState& clock);

}  // namespace kavrel_cli
