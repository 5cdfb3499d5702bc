// The example design (scale and accumulate), one sample into Input and one sum
// out of Output every cycle.
#include "Vscale_acc.h"
#include "bare_loop.h"
#include "verilated.h"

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
  uint64_t taken = 0;
  int64_t last = 0;
  uint32_t sample = 0;
  kavrel_bench_rtl::timeBatches(budget, figures, [&](uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) {
      top.s_Input_tdata = sample;
      top.s_Input_tvalid = 1;
      top.clk = 0;
      top.eval();
      const bool fires = top.s_Input_tready;
      if (top.m_Output_tvalid) last = static_cast<int64_t>(top.m_Output_tdata);
      top.clk = 1;
      top.eval();
      if (fires) {
        ++sample;
        ++taken;
      }
    }
  });
  top.final();
  // The sums are looked at, so that the compiler keeps the reads the stack does too.
  return taken != 0 && last != INT64_MAX;
}
