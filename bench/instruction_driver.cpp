// kavrel-bench-instructions: the calls whose instructions bench/run --instructions
// counts, each in a loop of its own under callgrind.
//
// Every loop runs twice, with n and 2n calls, and each run is dumped as a profile
// of its own (named "<call>/<calls>"); the difference of the two, divided by n, is
// the count per call without the fixed cost of starting and stopping the count.
// The loops are those of the time benchmarks, so that a call's count includes what
// the benchmark loop adds around it, as the design floor's does.
#include <valgrind/callgrind.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench_context.h"
#include "register_calls.h"

namespace kavrel_bench {
namespace {

constexpr int kCalls = 1024;

[[noreturn]] void fail(const std::string& what, KavrelStatus status) {
  std::fprintf(stderr, "kavrel-bench-instructions: %s gave status %d\n", what.c_str(),
               static_cast<int>(status));
  std::exit(1);
}

// Runs `calls` calls of call() with the count on, then dumps the count.
template <typename Call>
void countedLoop(const char* name, int calls, Call& call) {
  CALLGRIND_ZERO_STATS;
  CALLGRIND_TOGGLE_COLLECT;
  for (int i = 0; i < calls; ++i) {
    uint32_t value = 0;
    const KavrelStatus status = call(&value);
    if (status != kStatusSuccess) fail(name, status);
    benchmark::DoNotOptimize(value);
  }
  CALLGRIND_TOGGLE_COLLECT;
  const std::string dump = std::string(name) + "/" + std::to_string(calls);
  CALLGRIND_DUMP_STATS_AT(dump.c_str());
}

// prepare() runs before each loop, outside the count.
template <typename Call, typename Prepare>
void count(const char* name, Call call, Prepare prepare, int calls = kCalls) {
  prepare();
  countedLoop(name, calls, call);  // warms the caches and the lazy bindings
  for (int n : {calls, 2 * calls}) {
    prepare();
    countedLoop(name, n, call);
  }
}

template <typename Call>
void count(const char* name, Call call) {
  count(name, call, [] {});
}

// KavrelDll_ReadFifoU64 of 1 KiB blocks from a ring the image has just filled;
// the longer loop takes half of the ring's blocks.
constexpr int kFifoCalls = 256;
struct FifoReadCall {
  static constexpr size_t kElements = 1024 / sizeof(uint64_t);
  uint64_t block[kElements];
  KavrelStatus operator()(uint32_t* value) {
    const KavrelStatus status = context().shipped.ReadFifoU64(context().simSession, kSimFifoToHost,
                                                              block, kElements, 0, nullptr);
    *value = static_cast<uint32_t>(block[0]);
    return status;
  }
};

void refillFifo() {
  const Library& k = context().shipped;
  const KavrelSession s = context().simSession;
  static const std::vector<uint64_t> ring(kSimFifoDepth, 1);
  for (uint32_t fifo : {kSimFifoToHost, kSimFifoToTarget}) {
    KavrelStatus status = k.StopFifo(s, fifo);
    if (status == kStatusSuccess) status = k.ConfigureFifo(s, fifo, kSimFifoDepth);
    if (status == kStatusSuccess) status = k.StartFifo(s, fifo);
    if (status != kStatusSuccess) fail("a FIFO restart", status);
  }
  const KavrelStatus status =
      k.WriteFifoU64(s, kSimFifoToTarget, ring.data(), ring.size(), 0, nullptr);
  if (status != kStatusSuccess) fail("a FIFO fill", status);
}

// KavrelDll_GetResourceIndex of 1,000 held names in a shuffled order.
struct ResourceIndexCall {
  std::vector<std::string> names;
  size_t next = 0;
  KavrelStatus operator()(uint32_t* value) {
    int32_t index = -1;
    const KavrelStatus status = context().inMemory.GetResourceIndex(names[next].c_str(), &index);
    if (++next == names.size()) next = 0;
    *value = static_cast<uint32_t>(index);
    return status;
  }
};

ResourceIndexCall heldNames() {
  ResourceIndexCall call;
  char text[32];
  for (size_t i = 0; i < 1000; ++i) {
    std::snprintf(text, sizeof text, "Register%06zu", i);
    call.names.emplace_back(text);
    int32_t index = -1;
    const KavrelStatus status = context().inMemory.GetResourceIndex(text, &index);
    if (status != kStatusSuccess) fail("holding a name", status);
  }
  std::shuffle(call.names.begin(), call.names.end(), std::mt19937(20240601));
  return call;
}

// With n sessions held open on the simulated target, one iteration of the
// benchmark over open sessions: opens one more, reads a register on the next
// held one and closes the oldest. Its count at n = 100 and at n = 60,000 shows
// whether any of the three calls does work that grows with the sessions open.
struct SessionCycleCall {
  std::deque<KavrelSession> held;
  size_t nextRead = 0;
  KavrelStatus operator()(uint32_t* value) {
    const Library& k = context().shipped;
    KavrelSession fresh = 0;
    KavrelStatus status = k.Open(context().bitfile.c_str(), nullptr, kSimResource, 0, &fresh);
    if (status < 0) return status;
    if (nextRead >= held.size()) nextRead = 0;
    status = k.ReadU32(held[nextRead++], kSimRegister, value);
    if (status < 0) return status;
    status = k.Close(held.front(), 0);
    held.pop_front();
    held.push_back(fresh);
    return status;
  }
};

// Opens sessions until n are held.
void holdSessions(SessionCycleCall& call, size_t n) {
  const Library& k = context().shipped;
  while (call.held.size() < n) {
    KavrelSession s = 0;
    const KavrelStatus status = k.Open(context().bitfile.c_str(), nullptr, kSimResource, 0, &s);
    if (status < 0) fail("an open of the held sessions", status);
    call.held.push_back(s);
  }
}

void closeSessions(SessionCycleCall& call) {
  for (KavrelSession s : call.held) context().shipped.Close(s, 0);
  call.held.clear();
}

}  // namespace
}  // namespace kavrel_bench

int main() {
  using namespace kavrel_bench;
  std::string error;
  Context& c = mutableContext();
  if (!setUp(c, error)) {
    std::fprintf(stderr, "kavrel-bench-instructions: %s\n", error.c_str());
    return 1;
  }
  setUpRegisterCalls();
  CALLGRIND_START_INSTRUMENTATION;
  count("floor", floorCall(0));
  count("design_floor", designFloorCall(0));
  count("ReadU32", kavrelReadCall(0));
  count("WriteU32", kavrelWriteCall(0));
  count("shared_mutex", sharedMutexCall(0));
  count("ReadFifoU64_1KiB", FifoReadCall{}, refillFifo, kFifoCalls);
  count("GetResourceIndex", heldNames());
  // Last, since the sessions they hold stay open while they run.
  SessionCycleCall cycle;
  for (size_t n : {size_t{100}, size_t{60000}}) {
    CALLGRIND_STOP_INSTRUMENTATION;
    holdSessions(cycle, n);
    CALLGRIND_START_INSTRUMENTATION;
    const std::string name = "sessions_" + std::to_string(n);
    // The reads start among the sessions opened last, whose slots lie deepest in
    // the table.
    count(
        name.c_str(), std::ref(cycle), [&] { cycle.nextRead = cycle.held.size() / 2; }, 256);
  }
  closeSessions(cycle);
  CALLGRIND_STOP_INSTRUMENTATION;
  tearDown(c);
  return 0;
}
