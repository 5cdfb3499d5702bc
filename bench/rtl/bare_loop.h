// The bare loop of kavrel-bench-rtl: the example design's Verilated model clocked
// by a plain loop that drives its ports itself, one sample into Input and one sum
// out of Output every cycle. The same source builds into the benchmark program
// and into a library the benchmark loads, as the simulated target loads a model.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct KavrelBenchBareFigures {
  double cyclesPerSecond;
  double cpuPerCycle;  // processor seconds of the calling thread per simulated cycle
};

// Clocks the model for about budget seconds; false when nothing moved.
typedef int (*KavrelBenchBareLoop)(double budget, struct KavrelBenchBareFigures* figures);
int kavrelBenchBareLoop(double budget, struct KavrelBenchBareFigures* figures);

#ifdef __cplusplus
}
#endif
