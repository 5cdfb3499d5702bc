// Register calls on in-memory session objects: the bare virtual call (the floor),
// the call with the two atomic operations a per-entry use count needs (the design
// floor), the same behind a call into a shared object, the library's exports, and
// a handle map under a reader-writer lock as a user might write it; then on 1 to
// N threads, all on one session or each on its own.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "bench/bench_context.h"
#include "errors/call_status.h"

namespace kavrel_bench {
namespace {

using trevo::IFpgaSession;

// The use count a design with one per entry touches twice on every call, on a
// cache line of its own as the entry's hot fields are.
struct alignas(64) UseCounter {
  std::atomic<int32_t> uses{1};
};

// The obvious alternative: one map from handles to session objects under one
// reader-writer lock, taken shared for every call.
class HandleMap {
 public:
  void add(KavrelSession handle, IFpgaSession* object) {
    std::unique_lock<std::shared_mutex> hold(lock_);
    sessions_[handle] = object;
  }
  KavrelStatus readU32(KavrelSession handle, uint32_t indicator, uint32_t* value);

 private:
  std::shared_mutex lock_;
  std::unordered_map<KavrelSession, IFpgaSession*> sessions_;
};

// Kept out of line, as a wrapper in a user's own library would be.
__attribute__((noinline)) KavrelStatus HandleMap::readU32(KavrelSession handle, uint32_t indicator,
                                                          uint32_t* value) {
  if (value == nullptr) return kStatusInvalidParameter;
  std::shared_lock<std::shared_mutex> hold(lock_);
  const auto found = sessions_.find(handle);
  if (found == sessions_.end()) return kStatusInvalidSession;
  oxerr::CallStatus status = oxerr::makeShortStatus();
  const uint32_t read =
      found->second->readU32(indicator & 0x7FFFFFFFu, (indicator >> 31) != 0, &status);
  if (status.code < 0) return status.code;
  *value = read;
  return status.code;
}

HandleMap handleMap;
std::unique_ptr<UseCounter[]> useCounters;

enum class Placement { kOneSession, kOwnSession };
constexpr Placement kOne = Placement::kOneSession;
constexpr Placement kOwn = Placement::kOwnSession;

size_t sessionIndex(const benchmark::State& state, Placement placement) {
  return placement == Placement::kOwnSession ? static_cast<size_t>(state.thread_index()) : 0;
}

// One register call each: call(&value) makes it and returns its status.
struct FloorCall {
  IFpgaSession* object;
  uint32_t offset;
  KavrelStatus operator()(uint32_t* value) {
    benchmark::DoNotOptimize(object);
    oxerr::CallStatus status = oxerr::makeShortStatus();
    *value = object->readU32(offset, false, &status);
    return status.code;
  }
};

struct DesignFloorCall {
  IFpgaSession* object;
  std::atomic<int32_t>* uses;
  KavrelStatus operator()(uint32_t* value) {
    benchmark::DoNotOptimize(object);
    uses->fetch_add(1, std::memory_order_acq_rel);
    oxerr::CallStatus status = oxerr::makeShortStatus();
    *value = object->readU32(kMemoryRegister, false, &status);
    uses->fetch_sub(1, std::memory_order_acq_rel);
    return status.code;
  }
};

struct CalledDesignFloorCall {
  decltype(Context::countedReadU32) read;
  IFpgaSession* object;
  std::atomic<int32_t>* uses;
  KavrelStatus operator()(uint32_t* value) { return read(uses, object, kMemoryRegister, value); }
};

struct KavrelReadCall {
  decltype(Library::ReadU32) read;
  KavrelSession session;
  uint32_t indicator;
  KavrelStatus operator()(uint32_t* value) { return read(session, indicator, value); }
};

struct KavrelWriteCall {
  decltype(Library::WriteU32) write;
  KavrelSession session;
  uint32_t next = 0;
  KavrelStatus operator()(uint32_t* value) {
    *value = ++next;
    return write(session, kMemoryRegister, next);
  }
};

struct SharedMutexCall {
  KavrelSession session;
  KavrelStatus operator()(uint32_t* value) {
    return handleMap.readU32(session, kMemoryRegister, value);
  }
};

FloorCall floorCall(size_t i) {
  return {context().memorySessions[i].object, kMemoryRegister};
}
DesignFloorCall designFloorCall(size_t i) {
  return {context().memorySessions[i].object, &useCounters[i].uses};
}
CalledDesignFloorCall calledDesignFloorCall(size_t i) {
  return {context().countedReadU32, context().memorySessions[i].object, &useCounters[i].uses};
}
KavrelReadCall kavrelReadCall(size_t i) {
  return {context().inMemory.ReadU32, context().memorySessions[i].handle, kMemoryRegister};
}
KavrelWriteCall kavrelWriteCall(size_t i) {
  return {context().inMemory.WriteU32, context().memorySessions[i].handle};
}
SharedMutexCall sharedMutexCall(size_t i) {
  return {context().memorySessions[i].handle};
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
// libKavrel.so: the shipped library's frame over a target that does real work.
void pairedSimulatedReads(benchmark::State& state) {
  static const char* const names[] = {"direct", "ReadU32"};
  const Context& c = context();
  runPaired(state, names, FloorCall{c.simObject, kSimRegister},
            KavrelReadCall{c.shipped.ReadU32, c.simSession, kSimRegister});
}

}  // namespace

void registerRegisterBenchmarks() {
  const Context& c = context();
  useCounters.reset(new UseCounter[c.memorySessions.size()]);
  for (const OpenSession& s : c.memorySessions) handleMap.add(s.handle, s.object);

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
