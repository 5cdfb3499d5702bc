// The bare loops of kavrel-bench-rtl: a design's Verilated model clocked by a
// plain loop that drives its ports itself, with the stimulus the stack gets. Each
// design's loop (bare_<design>.cpp) builds twice: into a library the benchmark
// loads, as the simulated target loads a model library, and into a program of its
// own (floor_main.cpp), the honest floor: the design as Verilator builds it,
// linked into a program, with the model library's optimisation.
#pragma once

#ifdef __cplusplus
#include <chrono>
#include <cstdint>
#include <ctime>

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

namespace kavrel_bench_rtl {

// Runs cycles(n), which clocks n cycles, in batches until budget seconds passed,
// and fills figures.
template <typename Cycles>
void timeBatches(double budget, KavrelBenchBareFigures* figures, Cycles&& cycles) {
  using Clock = std::chrono::steady_clock;
  auto cpuSeconds = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
  };
  constexpr uint64_t kBatch = 100000;
  uint64_t done = 0;
  const auto start = Clock::now();
  const double cpu0 = cpuSeconds();
  std::chrono::duration<double> spent{};
  do {
    cycles(kBatch);
    done += kBatch;
    spent = Clock::now() - start;
  } while (spent.count() < budget);
  figures->cyclesPerSecond = static_cast<double>(done) / spent.count();
  figures->cpuPerCycle = (cpuSeconds() - cpu0) / static_cast<double>(done);
}

}  // namespace kavrel_bench_rtl
#endif
