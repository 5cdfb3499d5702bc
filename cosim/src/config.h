// How a model library clocks its design, from the bitfile's "config" object of the
// model entry and the environment of the run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kavrel_sim/kavrel_sim_plugin.h"

namespace kavrel_cosim {

// The member that lets a register response come in the cycle of its address
// handshake; the checker's sentence names it.
inline constexpr char kResponseWithAddressMember[] = "responseWithAddress";

// A clock of a design with several: its port, its active-low reset, its
// frequency, and the ports whose handshakes it times ("s_axil", FIFO names).
struct ClockConfig {
  std::string name;
  std::string reset;
  uint64_t hz = 0;
  std::vector<std::string> ports;
};
inline constexpr size_t kMostClocks = 8;
inline constexpr uint64_t kMostHz = 4000000000;

struct RtlConfig {
  // Lockstep: the design advances only while a host thread waits on the image (a
  // FIFO transfer or an interrupt wait) and during register accesses. Free-running:
  // a tick advances it cyclesPerTick cycles every tickMicroseconds while the image runs.
  bool freeRunning = false;
  uint32_t cyclesPerTick = 1000;
  uint32_t tickMicroseconds = 100;
  uint32_t stepCycles = 256;       // cycles per step of a host's wait in lockstep
  uint32_t responseCycles = 1000;  // a register access fails when unanswered this long
  uint32_t resetCycles = 4;        // cycles that rst_n is held low
  // The design's clock: on a virtual clock, a lockstep design runs this many cycles
  // per second of the target's time.
  uint32_t frequencyHz = 100000000;
  // A register response may come in the cycle of its address handshake.
  bool responseWithAddress = false;
  // The design's clocks; empty for the one clock clk with rst_n. With several, the
  // adapter's cycles (stepCycles, cyclesPerTick, responseCycles, resetCycles,
  // traceFrom, traceTo) are cycles of the fastest.
  std::vector<ClockConfig> clocks;
  std::string trace;  // the waveform file, empty for none
  // The cycles the trace holds, from traceFrom up to before traceTo (counted
  // from the image's load).
  uint64_t traceFrom = 0;
  uint64_t traceTo = ~uint64_t{0};
};

// Reads the configuration; on a bad member returns a code and sets *why.
int32_t readConfig(const KavrelSimHost* host, KavrelSimPort* port, RtlConfig* config,
                   std::string* why);

}  // namespace kavrel_cosim
