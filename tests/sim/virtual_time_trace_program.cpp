// A host program for the trace test: one target on a virtual clock, a periodic
// interrupt, FIFO copies and timeouts, all traced to the file it is given.
//   virtual_time_trace_program BITFILE TRACE
#include <cstdio>

#include "kavrel/kavrel.h"
#include "kavrel_sim/kavrel_sim.h"
#include "kavrel_sim/kavrel_sim_faults.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const char* target = "trace0";
  KavrelSession s = 0;
  KavrelIrqContext context = nullptr;
  int32_t failed = kavrelsim_setClock(target, kSimClockVirtual);
  if (failed == 0) failed = kavrelsim_startTrace(argv[2]);
  if (failed == 0) failed = KavrelDll_Open(argv[1], nullptr, target, 0, &s);
  if (failed == 0) failed = KavrelDll_ReserveIrqContext(s, &context);
  if (failed == 0) failed = KavrelDll_WriteU32(s, 0 /* Start */, 1);
  for (int i = 0; i < 3 && failed == 0; ++i) {
    uint32_t asserted = 0;
    failed = KavrelDll_WaitOnIrqs(s, context, 1u << 2, 25, &asserted, nullptr);
    if (failed == 0) failed = KavrelDll_AcknowledgeIrqs(s, asserted);
  }
  const uint32_t out[4] = {1, 2, 3, 4};
  uint32_t in[4] = {};
  if (failed == 0) failed = KavrelDll_WriteFifoU32(s, 0, out, 4, 100, nullptr);
  if (failed == 0) failed = KavrelDll_ReadFifoU32(s, 1, in, 4, 100, nullptr);
  // Times out 7 ms on, with the ticks of the way.
  if (failed == 0 && KavrelDll_ReadFifoU32(s, 1, in, 1, 7, nullptr) != kStatusFifoTimeout)
    failed = 1;
  if (s != 0 && KavrelDll_Close(s, 0) != 0 && failed == 0) failed = 1;
  if (kavrelsim_stopTrace() != 0 && failed == 0) failed = 1;
  if (failed != 0) std::fprintf(stderr, "failed with %d\n", (int)failed);
  return failed != 0;
}
