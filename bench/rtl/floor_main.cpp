// The honest floor as a program: runs its design's bare loop for the budget given
// (seconds) and prints the cycles per second and the processor seconds per cycle.
#include <cstdio>
#include <cstdlib>

#include "bare_loop.h"

int main(int argc, char** argv) {
  const double budget = argc == 2 ? std::atof(argv[1]) : 0;
  if (budget <= 0) {
    std::fprintf(stderr, "usage: %s SECONDS\n", argv[0]);
    return 2;
  }
  KavrelBenchBareFigures f{};
  if (!kavrelBenchBareLoop(budget, &f)) {
    std::fprintf(stderr, "the bare loop moved nothing\n");
    return 1;
  }
  std::printf("%.17g %.17g\n", f.cyclesPerSecond, f.cpuPerCycle);
  return 0;
}
