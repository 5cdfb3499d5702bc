// One page's live view, as Server-Sent Events: every half second the server's
// targets; and, when the page looks at one target, its description first, then
// its state every half second (with FIFO and interrupt rates since the last one,
// and its new events), and its register values at the rate the page chose
// (none, 1 Hz or 10 Hz).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "target_view.h"

namespace kavrel_server {

class LiveStream {
 public:
  static constexpr std::chrono::milliseconds kStatePeriod{500};

  // target: "" for the targets only. registerHz: 0, 1 or 10.
  LiveStream(TargetView& view, std::string target, int registerHz);

  // Waits until something is due, and gives it as one or more events (or a
  // comment, so that a closed page is noticed); "" when the target is gone (the
  // stream ends then).
  std::string next();

 private:
  std::string stateEvent();

  TargetView& view_;
  const std::string target_;
  const std::chrono::milliseconds registerPeriod_;
  std::chrono::steady_clock::time_point nextState_;
  std::chrono::steady_clock::time_point nextRegisters_;
  std::chrono::steady_clock::time_point lastState_;
  bool started_ = false;
  uint64_t lastEvent_ = 0;
  std::map<uint32_t, uint64_t> lastMoved_;
  std::map<uint32_t, uint64_t> lastInterrupts_;
};

// One Server-Sent Event.
std::string serverSentEvent(const char* name, const Json& data);

// The register rates a page may ask for.
bool validRegisterRate(int hz);

}  // namespace kavrel_server
