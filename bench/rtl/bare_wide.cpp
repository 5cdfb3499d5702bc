// The design with two streams of 256-bit elements: one element into A and B and
// one out of AOut and BOut every cycle.
#include <cstring>

#include "Vbench_wide.h"
#include "bare_loop.h"
#include "verilated.h"

extern "C" __attribute__((visibility("default"))) int kavrelBenchBareLoop(
    double budget, KavrelBenchBareFigures* figures) {
  VerilatedContext context;
  context.threads(1);
  Vbench_wide top(&context, "TOP");
  top.rst_n = 0;
  for (int i = 0; i < 4; ++i) {
    top.clk = 0;
    top.eval();
    top.clk = 1;
    top.eval();
  }
  top.rst_n = 1;
  top.m_AOut_tready = 1;
  top.m_BOut_tready = 1;
  uint32_t a[8] = {}, b[8] = {}, aOut[8] = {}, bOut[8] = {};
  uint64_t moved = 0;
  kavrel_bench_rtl::timeBatches(budget, figures, [&](uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) {
      // Each element copied in and out whole, as the stack's stream buffers do.
      std::memcpy(top.s_A_tdata.data(), a, sizeof a);
      std::memcpy(top.s_B_tdata.data(), b, sizeof b);
      top.s_A_tvalid = 1;
      top.s_B_tvalid = 1;
      top.clk = 0;
      top.eval();
      const bool aFires = top.s_A_tready, bFires = top.s_B_tready;
      if (top.m_AOut_tvalid) std::memcpy(aOut, top.m_AOut_tdata.data(), sizeof aOut);
      if (top.m_BOut_tvalid) std::memcpy(bOut, top.m_BOut_tdata.data(), sizeof bOut);
      top.clk = 1;
      top.eval();
      if (aFires) ++a[0];
      if (bFires) ++b[0];
      moved += aFires + bFires;
    }
  });
  top.final();
  return moved != 0 && aOut[7] != 0xFFFFFFFFu - 1 && bOut[7] != 0xFFFFFFFFu - 1;
}
