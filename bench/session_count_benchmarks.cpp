// The cost of Open, ReadU32 and Close while N sessions are open on one target.
//
// Each benchmark keeps N sessions of its library open (a population, kept from
// run to run) and in every iteration opens one more, reads a register on the next
// held session in turn and closes the oldest, so that N stays as it is and every
// close meets a session that has been open through N others' opens. The three
// calls are timed one by one (manual time: their sum).
//
// bench/run runs these without interleaving and in ascending N, so that the
// population only grows; the other benchmarks interleave as usual.
#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "bench_context.h"

namespace kavrel_bench {
namespace {

struct Population {
  const Library* library;
  const char* resource;
  uint32_t reg;
  std::deque<KavrelSession> sessions;
  size_t nextRead = 0;
};

Population& simulated() {
  static Population p{&context().shipped, kSimResource, kSimRegister, {}};
  return p;
}
Population& inMemory() {
  static Population p{&context().inMemory, "memory", kMemoryRegister, {}};
  return p;
}

bool fail(benchmark::State& state, const char* what, KavrelStatus status) {
  state.SkipWithError((std::string(what) + " gave status " + std::to_string(status)).c_str());
  return false;
}

// Opens or closes (the newest first) until n sessions are held.
bool resize(benchmark::State& state, Population& p, size_t n) {
  const std::string& bitfile = context().bitfile;
  while (p.sessions.size() < n) {
    KavrelSession s = 0;
    const KavrelStatus status = p.library->Open(bitfile.c_str(), nullptr, p.resource, 0, &s);
    if (status < 0) return fail(state, "an open of the population", status);
    p.sessions.push_back(s);
  }
  while (p.sessions.size() > n) {
    const KavrelStatus status = p.library->Close(p.sessions.back(), 0);
    if (status < 0) return fail(state, "a close of the population", status);
    p.sessions.pop_back();
  }
  return true;
}

double since(std::chrono::steady_clock::time_point& mark) {
  const auto now = std::chrono::steady_clock::now();
  const double ns = std::chrono::duration<double, std::nano>(now - mark).count();
  mark = now;
  return ns;
}

void openReadClose(benchmark::State& state, Population* population) {
  Population& p = *population;
  const size_t n = static_cast<size_t>(state.range(0));
  if (!resize(state, p, n)) return;
  const std::string& bitfile = context().bitfile;
  double openNs = 0, readNs = 0, closeNs = 0;
  for (auto _ : state) {
    const double before = openNs + readNs + closeNs;
    auto mark = std::chrono::steady_clock::now();
    KavrelSession fresh = 0;
    KavrelStatus status = p.library->Open(bitfile.c_str(), nullptr, p.resource, 0, &fresh);
    openNs += since(mark);
    if (status < 0 && !fail(state, "an open", status)) break;
    uint32_t value = 0;
    if (p.nextRead >= p.sessions.size()) p.nextRead = 0;
    status = p.library->ReadU32(p.sessions[p.nextRead++], p.reg, &value);
    readNs += since(mark);
    benchmark::DoNotOptimize(value);
    if (status < 0 && !fail(state, "a read", status)) break;
    status = p.library->Close(p.sessions.front(), 0);
    closeNs += since(mark);
    if (status < 0 && !fail(state, "a close", status)) break;
    p.sessions.pop_front();
    p.sessions.push_back(fresh);
    state.SetIterationTime((openNs + readNs + closeNs - before) * 1e-9);
  }
  const double iterations = static_cast<double>(state.iterations());
  if (iterations == 0) return;
  state.counters["open_ns"] = openNs / iterations;
  state.counters["read_ns"] = readNs / iterations;
  state.counters["close_ns"] = closeNs / iterations;
}

}  // namespace

void closeSessionCountPopulations() {
  for (Population* p : {&simulated(), &inMemory()}) {
    while (!p->sessions.empty()) {
      p->library->Close(p->sessions.back(), 0);
      p->sessions.pop_back();
    }
  }
}

void registerSessionCountBenchmarks(const std::vector<int64_t>& counts) {
  benchmark::RegisterBenchmark("sessions/in_memory", openReadClose, &inMemory())
      ->Arg(100)
      ->UseManualTime();
  auto* b = benchmark::RegisterBenchmark("sessions/simulated", openReadClose, &simulated());
  for (int64_t n : counts) b->Arg(n);
  b->UseManualTime();
}

}  // namespace kavrel_bench
