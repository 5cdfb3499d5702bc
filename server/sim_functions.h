// The simulated target's own C functions, found when the service libraries are
// the simulated target's; with real drivers they are absent, so nothing here may
// be linked directly.
#pragma once

#include "kavrel_providers/sim_lookup.h"
#include "kavrel_sim/kavrel_sim.h"

#include <cstdint>
#include <string>

namespace kavrel_server {

template <typename F>
F simFunction(const char* name) {
  return reinterpret_cast<F>(kavrelSimSymbol(name));
}

// The calling thread's sentence of its last failure in the simulated target, or
// "" without one (or without the simulated target).
inline std::string targetSentence() {
  using LastErrorText = const char* (*)();
  static const LastErrorText text = simFunction<LastErrorText>("kavrelsim_lastErrorText");
  const char* sentence = text != nullptr ? text() : nullptr;
  return sentence != nullptr ? sentence : "";
}

// The simulated target's clock functions (kavrel_sim.h), when it is there.
struct SimClockFunctions {
  int32_t (*set)(const char*, uint32_t);
  int32_t (*get)(const char*, uint32_t*);
  int32_t (*now)(const char*, uint64_t*);
  int32_t (*advance)(const char*, uint64_t);
  int32_t (*runUntil)(const char*, uint64_t);
  int32_t (*runUntilIdle)(const char*, uint64_t, uint32_t*);
  void (*setThreadVisits)(uint32_t);
  bool available() const {
    return set && get && now && advance && runUntil && runUntilIdle && setThreadVisits;
  }
};

inline const SimClockFunctions& simClockFunctions() {
  static const SimClockFunctions f{
      simFunction<decltype(SimClockFunctions::set)>("kavrelsim_setClock"),
      simFunction<decltype(SimClockFunctions::get)>("kavrelsim_getClock"),
      simFunction<decltype(SimClockFunctions::now)>("kavrelsim_clockNow"),
      simFunction<decltype(SimClockFunctions::advance)>("kavrelsim_advanceClock"),
      simFunction<decltype(SimClockFunctions::runUntil)>("kavrelsim_runClockUntil"),
      simFunction<decltype(SimClockFunctions::runUntilIdle)>("kavrelsim_runClockUntilIdle"),
      simFunction<decltype(SimClockFunctions::setThreadVisits)>("kavrelsim_setThreadClockVisits"),
  };
  return f;
}

// Whether the target runs on a virtual clock: its waits are then made whole, not
// in slices of wall time, which would each time out at once.
inline bool onVirtualClock(const std::string& target) {
  const SimClockFunctions& f = simClockFunctions();
  uint32_t mode = 0;
  return f.get != nullptr && f.get(target.c_str(), &mode) == 0 && mode == kSimClockVirtual;
}

// The server's threads serve many clients: on a virtual clock they take part only
// during each call they make into a target, never between calls.
inline void visitClocks() {
  thread_local bool visiting = false;
  if (visiting) return;
  const SimClockFunctions& f = simClockFunctions();
  if (f.setThreadVisits != nullptr) f.setThreadVisits(1);
  visiting = true;
}

}  // namespace kavrel_server
