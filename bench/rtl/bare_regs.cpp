// The register-heavy design: clocked, its register port idle, as the stack
// clocks it while the host only waits.
#include "Vbench_regs.h"
#include "bare_loop.h"
#include "verilated.h"

extern "C" __attribute__((visibility("default"))) int kavrelBenchBareLoop(
    double budget, KavrelBenchBareFigures* figures) {
  VerilatedContext context;
  context.threads(1);
  Vbench_regs top(&context, "TOP");
  top.rst_n = 0;
  for (int i = 0; i < 4; ++i) {
    top.clk = 0;
    top.eval();
    top.clk = 1;
    top.eval();
  }
  top.rst_n = 1;
  top.s_axil_bready = 1;
  top.s_axil_rready = 1;
  uint32_t seen = 0;
  kavrel_bench_rtl::timeBatches(budget, figures, [&](uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) {
      top.clk = 0;
      top.eval();
      // The two response VALIDs, as the adapter watches an idle port.
      seen |= top.s_axil_rvalid | top.s_axil_bvalid;
      top.clk = 1;
      top.eval();
    }
  });
  top.final();
  return seen == 0;
}
