// Register calls on in-memory session objects: the bare virtual call (the floor),
// the call with the two atomic operations a per-entry use count needs (the design
// floor), the same behind a call into a shared object, the library's exports, and
// a handle map under a reader-writer lock as a user might write it; then on 1 to
// N threads, all on one session or each on its own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <tuple>
#include <utility>

#include "bench_context.h"
#include "register_calls.h"

namespace kavrel_bench {
namespace {

enum class Placement { kOneSession, kOwnSession };
constexpr Placement kOne = Placement::kOneSession;
constexpr Placement kOwn = Placement::kOwnSession;

size_t sessionIndex(const benchmark::State& state, Placement placement) {
  return placement == Placement::kOwnSession ? static_cast<size_t>(state.thread_index()) : 0;
}

bool failed(benchmark::State& state, KavrelStatus status) {
  state.SkipWithError(("a register call gave status " + std::to_string(status)).c_str());
  return true;
}

// The loop of every stand-alone variant.
template <typename Call>
void runCalls(benchmark::State& state, Call call) {
  for (auto _ : state) {
    uint32_t value = 0;
    const KavrelStatus status = call(&value);
    if (status != kStatusSuccess && failed(state, status)) break;
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
}

template <typename Make>
void standalone(benchmark::State& state, Make make, Placement placement) {
  runCalls(state, make(sessionIndex(state, placement)));
}

// All single-threaded variants in one run, in turns of kTurn calls each, every
// turn timed on its own and the order rotated from round to round: a change in
// the machine's load then falls on all of them alike, so their ratios hold even
// on a busy machine. Each counter is a variant's time per call.
constexpr int kTurn = 256;

template <typename Call>
bool timedTurn(benchmark::State& state, Call& call, double& nanoseconds) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kTurn; ++i) {
    uint32_t value = 0;
    const KavrelStatus status = call(&value);
    if (status != kStatusSuccess && failed(state, status)) return false;
    benchmark::DoNotOptimize(value);
  }
  nanoseconds +=
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  return true;
}

template <typename Tuple, typename F, size_t... I>
bool visitAt(Tuple& calls, size_t i, F&& f, std::index_sequence<I...>) {
  bool ok = true;
  ((i == I ? (ok = f(std::get<I>(calls))) : false), ...);
  return ok;
}

template <typename... Calls>
void runPaired(benchmark::State& state, const char* const (&names)[sizeof...(Calls)],
               Calls... calls) {
  constexpr size_t kVariants = sizeof...(Calls);
  std::tuple<Calls...> all{calls...};
  double nanoseconds[kVariants] = {};
  size_t round = 0;
  for (auto _ : state) {
    for (size_t k = 0; k < kVariants; ++k) {
      const size_t v = (round + k) % kVariants;
      const bool ok = visitAt(
          all, v, [&](auto& call) { return timedTurn(state, call, nanoseconds[v]); },
          std::index_sequence_for<Calls...>{});
      if (!ok) return;
    }
    round = (round + 1) % kVariants;
  }
  const double perVariant = static_cast<double>(state.iterations()) * kTurn;
  for (size_t v = 0; v < kVariants; ++v) state.counters[names[v]] = nanoseconds[v] / perVariant;
}

void pairedReads(benchmark::State& state) {
  static const char* const names[] = {"floor",   "design_floor", "design_floor_called",
                                      "ReadU32", "WriteU32",     "shared_mutex"};
  runPaired(state, names, floorCall(0), designFloorCall(0), calledDesignFloorCall(0),
            kavrelReadCall(0), kavrelWriteCall(0), sharedMutexCall(0));
}

// The simulated target's own session object, called directly and through
// libKavrel.so (the shipped library's frame over a target that does real work),
// and KavrelDll_ReadU32 on an in-memory session beside them.
void pairedSimulatedReads(benchmark::State& state) {
  static const char* const names[] = {"direct", "ReadU32", "in_memory_ReadU32"};
  const Context& c = context();
  runPaired(state, names, FloorCall{c.simObject, kSimRegister},
            KavrelReadCall{c.shipped.ReadU32, c.simSession, kSimRegister}, kavrelReadCall(0));
}

}  // namespace

void registerRegisterBenchmarks() {
  const Context& c = context();
  setUpRegisterCalls();

  benchmark::RegisterBenchmark("ReadU32/paired", pairedReads);
  benchmark::RegisterBenchmark("ReadU32/simulated_paired", pairedSimulatedReads);

  // Each variant also on its own, and on threads: all on one session, or each
  // thread on its own session (the alternative's map and lock are one for all).
  using Run = void (*)(benchmark::State&);
  const struct {
    const char* name;
    Run run;
  } alone[] = {
      {"ReadU32/floor", [](benchmark::State& s) { standalone(s, &floorCall, kOne); }},
      {"ReadU32/design_floor", [](benchmark::State& s) { standalone(s, &designFloorCall, kOne); }},
      {"ReadU32/design_floor_called",
       [](benchmark::State& s) { standalone(s, &calledDesignFloorCall, kOne); }},
      {"ReadU32/kavrel", [](benchmark::State& s) { standalone(s, &kavrelReadCall, kOne); }},
      {"WriteU32/kavrel", [](benchmark::State& s) { standalone(s, &kavrelWriteCall, kOne); }},
      {"ReadU32/shared_mutex", [](benchmark::State& s) { standalone(s, &sharedMutexCall, kOne); }},
  };
  for (const auto& v : alone) benchmark::RegisterBenchmark(v.name, v.run)->UseRealTime();

  const struct {
    const char* name;
    Run run;
  } threaded[] = {
      {"one_session/design_floor",
       [](benchmark::State& s) { standalone(s, &designFloorCall, kOne); }},
      {"one_session/kavrel", [](benchmark::State& s) { standalone(s, &kavrelReadCall, kOne); }},
      {"one_session/shared_mutex",
       [](benchmark::State& s) { standalone(s, &sharedMutexCall, kOne); }},
      {"own_session/design_floor",
       [](benchmark::State& s) { standalone(s, &designFloorCall, kOwn); }},
      {"own_session/kavrel", [](benchmark::State& s) { standalone(s, &kavrelReadCall, kOwn); }},
      {"own_session/shared_mutex",
       [](benchmark::State& s) { standalone(s, &sharedMutexCall, kOwn); }},
  };
  for (const auto& v : threaded) {
    const std::string name = std::string("threads/") + v.name;
    auto* b = benchmark::RegisterBenchmark(name.c_str(), v.run)->UseRealTime();
    for (int n : c.threadCounts) b->Threads(n);
  }
}

}  // namespace kavrel_bench
