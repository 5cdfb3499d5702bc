/*
 * Measures how fast the Verilated model runs when a plain loop drives its ports. It holds the
 * model in reset, then clocks it in batches until the budget is spent, and divides wall time and
 * this thread's processor time by the cycles run. Model and counters are local, so each call
 * starts afresh.
 */
#include "bare_loop.h"

#include <time.h>

#include <chrono>
#include <cstdint>

#include "Vscale_acc.h"
#include "verilated.h"

namespace {

using Clock = std::chrono::steady_clock;

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int kavrelBenchBareLoop(
    double budget, KavrelBenchBareFigures* figures) {
  VerilatedContext context;
  context.threads(1);
  Vscale_acc top(&context, "TOP");
  top.rst_n = 0;
  for (int i = 0; i < 4; ++i) {
    top.clk = 0;
    top.eval();
    top.clk = 1;
    top.eval();
  }
  top.rst_n = 1;
  top.m_Output_tready = 1;
  uint64_t cycles = 0, taken = 0;
  int64_t last = 0;
  uint32_t sample = 0;
  const auto start = Clock::now();
  const double cpu0 = threadCpuSeconds();
  std::chrono::duration<double> spent{};
  do {
    // The time is checked once per batch, which keeps its cost out of the cycles; even a zero
    // budget runs 100000 of them.
    for (int i = 0; i < 100000; ++i) {
      top.s_Input_tdata = sample;
      top.s_Input_tvalid = 1;
      top.clk = 0;
      top.eval();
      // Ready is read before the rising edge, which may change it. If it is low, the same sample
      // is offered again.
      const bool fires = top.s_Input_tready;
      if (top.m_Output_tvalid) last = static_cast<int64_t>(top.m_Output_tdata);
      top.clk = 1;
      top.eval();
      if (fires) {
        ++sample;
        ++taken;
      }
    }
    cycles += 100000;
    spent = Clock::now() - start;
  } while (spent.count() < budget);
  top.final();
  figures->cyclesPerSecond = static_cast<double>(cycles) / spent.count();
  figures->cpuPerCycle = (threadCpuSeconds() - cpu0) / static_cast<double>(cycles);
  // The sums are looked at, so that the compiler keeps the reads the stack does too.
  return taken != 0 && last != INT64_MAX;
}
