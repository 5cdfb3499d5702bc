// The co-simulation adapter: one Verilated design as a model of a simulated image.
//
// Register reads and writes become AXI4-Lite transactions on the design's
// s_axil_* port, FIFOs become AXI4-Stream ports, the irq output vector asserts
// interrupts, and the image's events drive the clock and the active-low reset.
//
// Verilated code is single-threaded per model, while the simulated target calls
// in from host threads and its tick thread: the design is clocked only by the
// thread that holds mutex_, the tick thread of a free-running design or, in
// lockstep, one of the host threads that wait. A register access goes through the
// AccessQueue, so that the clocking thread carries it out between its batches of
// cycles instead of stopping to hand the lock over; whichever thread holds the
// lock carries out the accesses posted meanwhile. Threads that wait while
// another clocks sleep on the WaitPace instead of queueing for the lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "access_queue.h"
#include "axi_lite.h"
#include "clock_domain.h"
#include "config.h"
#include "kavrel_cosim/design.h"
#include "register_access.h"
#include "signal_access.h"
#include "streams.h"
#include "wait_pace.h"

namespace kavrel_cosim {

class RtlModel {
 public:
  // Builds the model, or returns a code with a sentence given to the host.
  static int32_t create(const KavrelSimHost* host, KavrelSimPort* port, DesignFactory factory,
                        RtlModel** model);
  RtlModel(const RtlModel&) = delete;
  RtlModel& operator=(const RtlModel&) = delete;
  ~RtlModel();

  void event(KavrelSimEvent event);
  int32_t registerRead(uint32_t offset, void* value, size_t size);
  int32_t registerWrite(uint32_t offset, const void* value, size_t size);
  int32_t hostWaits();
  void tick();
  // On a virtual clock, a lockstep design's step: it runs as many cycles as the
  // target's time has passed since the image ran, then asks for the next step.
  static void virtualStep(void* model);

 private:
  RtlModel(const KavrelSimHost* host, KavrelSimPort* port, std::unique_ptr<Design> design);
  int32_t bind(std::string* why);

  // -- under mutex_ -------------------------------------------------------------
  // Clocks `cycles` cycles, or, with `until`, as many as that access needs;
  // serves the FIFOs every serveCycles_ while the image runs, carries out the
  // register accesses posted on the way, and stops at a latched failure.
  void clock(uint64_t cycles, const RegisterAccess* until);
  // Up to n cycles, fewer when the design breaks a rule; returns how many ran.
  template <bool kTracing>
  uint64_t clockCycles(uint64_t n);
  // Whether this cycle goes into the trace: one is open, not paused, and the
  // cycle lies in the configured window.
  bool dumping() const {
    return tracing_ && waveformsOn_ && cycle_ >= config_.traceFrom && cycle_ < config_.traceTo;
  }
  // The cycles from now until dumping() may change, at most n.
  uint64_t untilTraceChanges(uint64_t n) const;
  void resetCycle();
  // With several clocks (rtl_model_clocks.cpp): binds them and the ports each
  // times, clocks up to n cycles of the fastest, edge by edge in time order, with
  // the handshakes (ports) or without them (in reset), and returns how many ran.
  void bindClocks(const std::map<std::string, std::pair<bool, size_t>>& streams,
                  std::string* missing, std::string* wrong, std::string* why);
  uint64_t clockDomains(uint64_t n, bool ports, bool dump);
  void resetDomains();
  void pulseReset();
  void serve();
  void irqsChanged(uint32_t now);
  // Latches a broken rule: the design stops, every later access reports it.
  // remedy ends the sentence: what the bitfile can do about it, if anything.
  void breakRule(const std::string& port, const char* rule, const std::string& remedy = "");
  // Register accesses: the next posted one onto the bus, the bus's progress
  // after a cycle, an outcome, and every access still open failed with the
  // latched failure.
  void startAccess(RegisterAccess* access);
  void startWord();
  void progressAccess();
  void finishAccess(int32_t code, std::string why);
  void failAccesses();
  // Carries out every access posted or under way, before an event changes the design.
  void settleAccesses();

  int32_t access(bool write, uint32_t offset, uint8_t* bytes, size_t size);
  // Asks for the next virtual step, at the time of the next multiple of
  // stepCycles since the image ran.
  void scheduleStepLocked();
  // The cycle count, for kavrelsim_cycleCount.
  void publishCycles();
  // Gives the host thread the sentence of the code it is about to get.
  int32_t failing(int32_t code, const std::string& why);

  const KavrelSimHost* host_;
  KavrelSimPort* port_;
  RtlConfig config_;

  std::mutex mutex_;  // clocks the design; guards everything below but the atomics
  std::unique_ptr<Design> design_;
  Signal clk_, rstN_, irq_;
  std::vector<ClockDomain> domains_;  // several clocks; empty for the one clk
  size_t fastest_ = 0;                // of domains_: its cycles are the adapter's
  AxiLiteMaster bus_;
  std::vector<InboundStream> inbound_;
  std::vector<OutboundStream> outbound_;
  std::map<uint32_t, RegisterLayout> registers_;
  uint32_t declaredIrqs_ = 0;
  uint32_t lastIrqs_ = 0;
  bool tracing_ = false;        // a trace file is open
  bool waveformsOn_ = true;     // not paused by kavrelsim_setWaveforms
  bool live_ = false;           // the image runs: FIFOs and interrupts are served
  uint64_t cycle_ = 0;          // cycles since the image was loaded
  uint32_t serveCycles_ = 256;  // cycles between two serves, chosen by the rings' depths
  uint32_t sinceServed_ = 0;
  RegisterAccess* access_ = nullptr;  // the access on the bus
  // A latched failure: the rule broken, or the register port that stopped
  // answering. Set under mutex_, text first; read without it by waiting threads.
  std::atomic<int32_t> fault_{0};
  std::string faultText_;

  AccessQueue accesses_;
  WaitPace pace_;  // free-running: how long waiting host threads sleep

  // A virtual clock: lockstep designs follow its time, in steps of stepCycles;
  // free-running ones tick on it. runStart_ and runCycle_ are the time and the
  // cycle at which the image last ran.
  bool virtualClock_ = false;
  bool countsCycles_ = false;  // the host can take the cycle count
  uint64_t runStart_ = 0;
  uint64_t runCycle_ = 0;
};

}  // namespace kavrel_cosim
