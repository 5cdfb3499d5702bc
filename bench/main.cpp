// kavrel-bench: the performance suite. bench/run builds it, runs it and prints
// the ratios; it also runs on its own with Google Benchmark's usual flags.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_context.h"

namespace {

// --kavrel_sessions=N,N,...: the numbers of open sessions the sessions/simulated
// benchmark runs with (bench/run's smoke run asks for small ones).
constexpr const char kSessionsFlag[] = "--kavrel_sessions=";

bool takeSessionCounts(int& argc, char** argv, std::vector<int64_t>& counts) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind(kSessionsFlag, 0) != 0) {
      argv[kept++] = argv[i];
      continue;
    }
    counts.clear();
    const char* p = argv[i] + sizeof kSessionsFlag - 1;
    while (*p != '\0') {
      char* end = nullptr;
      const long long n = std::strtoll(p, &end, 10);
      if (end == p || n <= 0 || (*end != ',' && *end != '\0')) {
        std::fprintf(stderr, "kavrel-bench: bad %s%s\n", kSessionsFlag,
                     argv[i] + sizeof kSessionsFlag - 1);
        return false;
      }
      counts.push_back(n);
      p = *end == ',' ? end + 1 : end;
    }
  }
  argc = kept;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int64_t> sessionCounts = {100, 1000, 10000, 60000};
  if (!takeSessionCounts(argc, argv, sessionCounts)) return 1;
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
  kavrel_bench::registerSessionCountBenchmarks(sessionCounts);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  kavrel_bench::closeSessionCountPopulations();
  kavrel_bench::tearDown(c);
  return 0;
}
