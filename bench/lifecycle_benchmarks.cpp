// Opening and closing a session, and looking up a resource name while many are
// held.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_context.h"

namespace kavrel_bench {
namespace {

void openClose(benchmark::State& state, const Library* library, const char* resource) {
  const std::string& bitfile = context().bitfile;
  for (auto _ : state) {
    KavrelSession session = 0;
    KavrelStatus status = library->Open(bitfile.c_str(), nullptr, resource, 0, &session);
    if (status >= 0) status = library->Close(session, 0);
    if (status < 0) {
      state.SkipWithError(("open and close gave status " + std::to_string(status)).c_str());
      break;
    }
  }
}

// -- resource names --------------------------------------------------------------
// The two cases hold their names in two copies of the registry, the same code:
// 1,000 names in libKavrelInMemory.so's and 500,000 in libKavrel.so's, so that
// each keeps its count whatever order the runs come in (bench/run interleaves
// them).

constexpr size_t kFewNames = 1000;
constexpr size_t kManyNames = 500000;
// How many different names the lookups of the working-set cases go through.
constexpr size_t kWorkingSetNames = 1000;

std::vector<std::string> makeNames() {
  std::vector<std::string> names(kManyNames);
  char text[32];
  for (size_t i = 0; i < names.size(); ++i) {
    std::snprintf(text, sizeof text, "Register%06zu", i);
    names[i] = text;
  }
  return names;
}

const std::vector<std::string>& names() {
  static const std::vector<std::string> all = makeNames();
  return all;
}

struct Registry {
  const Library* library;
  size_t held;
  double heapBytesPerName;  // what the heap grew by per name while they were taken
};

Registry& registryFor(size_t count) {
  static Registry few{&context().inMemory, 0, 0};
  static Registry many{&context().shipped, 0, 0};
  return count == kFewNames ? few : many;
}

// Bytes the heap has handed out, those of blocks it mapped on their own (large
// arrays) included.
size_t heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

bool holdNames(benchmark::State& state, Registry& registry, size_t count) {
  const auto get = registry.library->GetResourceIndex;
  if (registry.held == count) return true;
  const std::vector<std::string>& all = names();
  const size_t heapBefore = heapInUse();
  const size_t heldBefore = registry.held;
  for (; registry.held < count; ++registry.held) {
    int32_t index = -1;
    const KavrelStatus status = get(all[registry.held].c_str(), &index);
    if (status != kStatusSuccess || index < 0) {
      state.SkipWithError(("holding a name gave status " + std::to_string(status)).c_str());
      return false;
    }
  }
  registry.heapBytesPerName = static_cast<double>(heapInUse() - heapBefore) /
                              static_cast<double>(registry.held - heldBefore);
  return true;
}

// Which held names a run looks up, in a fixed shuffled order.
enum class Lookups {
  kOneName,     // the same name every time: the tree's depth alone
  kWorkingSet,  // kWorkingSetNames names spread evenly over the held ones
  kEveryName,   // every held name
};

std::vector<const char*> lookupOrder(size_t held, Lookups lookups) {
  const size_t n = lookups == Lookups::kOneName      ? 1
                   : lookups == Lookups::kWorkingSet ? std::min(held, kWorkingSetNames)
                                                     : held;
  std::vector<const char*> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = names()[i * (held / n) + held / n / 2].c_str();
  std::mt19937 random(20240601);
  std::shuffle(order.begin(), order.end(), random);
  return order;
}

// Each lookup of a held name adds a hold on it, which is never given back: a
// hold is a counter, and a run spreads its holds over the names it looks up.
void resourceIndex(benchmark::State& state, size_t held, Lookups lookups) {
  Registry& registry = registryFor(held);
  if (!holdNames(state, registry, held)) return;
  const std::vector<const char*> order = lookupOrder(held, lookups);
  const auto get = registry.library->GetResourceIndex;
  size_t next = 0;
  for (auto _ : state) {
    int32_t index = -1;
    const KavrelStatus status = get(order[next], &index);
    if (status != kStatusSuccess) {
      state.SkipWithError(("a lookup gave status " + std::to_string(status)).c_str());
      break;
    }
    benchmark::DoNotOptimize(index);
    if (++next == order.size()) next = 0;
  }
  state.counters["heap_bytes_per_name"] = registry.heapBytesPerName;
}

}  // namespace

void registerLifecycleBenchmarks() {
  const Context& c = context();
  benchmark::RegisterBenchmark("open_close/simulated", openClose, &c.shipped, kSimResource)
      ->UseRealTime();
  benchmark::RegisterBenchmark("open_close/in_memory", openClose, &c.inMemory, "memory")
      ->UseRealTime();
  const struct {
    const char* name;
    size_t held;
    Lookups lookups;
  } cases[] = {
      {"resource_index/one_name/held:1000", kFewNames, Lookups::kOneName},
      {"resource_index/working_set/held:1000", kFewNames, Lookups::kWorkingSet},
      {"resource_index/one_name/held:500000", kManyNames, Lookups::kOneName},
      {"resource_index/working_set/held:500000", kManyNames, Lookups::kWorkingSet},
      {"resource_index/every_name/held:500000", kManyNames, Lookups::kEveryName},
  };
  for (const auto& k : cases) {
    benchmark::RegisterBenchmark(k.name, resourceIndex, k.held, k.lookups)->UseRealTime();
  }
}

}  // namespace kavrel_bench
