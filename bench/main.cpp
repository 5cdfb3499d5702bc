// kavrel-bench: the performance suite. bench/run builds it, runs it and prints
// the ratios; it also runs on its own with Google Benchmark's usual flags.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/bench_context.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  std::string error;
  kavrel_bench::Context& c = kavrel_bench::mutableContext();
  if (!kavrel_bench::setUp(c, error)) {
    std::fprintf(stderr, "kavrel-bench: %s\n", error.c_str());
    return 1;
  }
  benchmark::AddCustomContext("kavrel_cores", std::to_string(c.cores));
  kavrel_bench::registerRegisterBenchmarks();
  kavrel_bench::registerFifoBenchmarks();
  kavrel_bench::registerLifecycleBenchmarks();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  kavrel_bench::tearDown(c);
  return 0;
}
