// FIFO transfers through libKavrel.so against the simulated target: a read that
// copies a block out of the ring, beside memcpy of the same block, and the acquire
// and release of a block in place.
//
// The image loops the host-to-target FIFO back into the target-to-host one. A
// run fills the target-to-host ring with one write, takes blocks out of it until
// it is empty, and fills it again; only the taking is timed (manual time, one
// clock pair per ring), so that every timed call finds its data there. The memcpy
// side walks a source of the ring's size in the same way and is rewritten at the
// same moments, so that both read memory in the same state.
//
// memcpy on some machines slows down many times over when the destination lies a
// few bytes above the source modulo 4 KiB (the string instructions see a false
// dependency between their stores and later loads). The destinations are
// therefore page-aligned, and the memcpy source has the same offset within its
// page as the simulated target's ring, so that both sides copy between the same
// page offsets.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench_context.h"
#include "kavrel_sim/kavrel_sim.h"

namespace kavrel_bench {
namespace {

constexpr int64_t kBlockBytes[] = {1024, 64 * 1024, 1024 * 1024};

// Copies go through a ring of 1 MiB, the bitfile's depth.
constexpr size_t kCopyRing = kSimFifoDepth;
// Regions go through a ring of 16 MiB, so that even 1 MiB regions come sixteen to
// a fill and the clock pair and the fill's traffic are spread thin.
constexpr size_t kRegionRing = 16 * kSimFifoDepth;
// A fill costs about a copy of what it fills while an acquire costs next to
// nothing, so region runs have a fixed length: as many regions as 4 GiB of
// blocks, at most 65536.
constexpr int64_t regionIterations(int64_t bytes) {
  const int64_t n = (int64_t{4} << 30) / bytes;
  return n < 65536 ? n : 65536;
}

const std::vector<uint64_t>& staging() {
  static const std::vector<uint64_t> contents = [] {
    std::vector<uint64_t> v(kRegionRing);
    for (size_t i = 0; i < v.size(); ++i) v[i] = i;
    return v;
  }();
  return contents;
}

constexpr size_t kPage = 4096;

// U64 elements whose first byte lies at offset within a page.
class PageBuffer {
 public:
  PageBuffer(size_t elements, size_t offset)
      : base_(static_cast<uint8_t*>(std::aligned_alloc(
            kPage, (elements * sizeof(uint64_t) + offset + kPage - 1) / kPage * kPage))),
        data_(reinterpret_cast<uint64_t*>(base_.get() + offset)) {
    if (base_ == nullptr) throw std::bad_alloc();
    std::memset(data_, 0, elements * sizeof(uint64_t));
  }
  uint64_t* data() const { return data_; }

 private:
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, Free> base_;
  uint64_t* data_;
};

bool fail(benchmark::State& state, const std::string& what, KavrelStatus status) {
  state.SkipWithError((what + " gave status " + std::to_string(status)).c_str());
  return false;
}

// Stops both FIFOs (which discards what they hold), gives them the ring size and
// starts them again.
bool restart(benchmark::State& state, size_t depth) {
  const Library& k = context().shipped;
  const KavrelSession s = context().simSession;
  for (uint32_t fifo : {kSimFifoToHost, kSimFifoToTarget}) {
    KavrelStatus status = k.StopFifo(s, fifo);
    if (status == kStatusSuccess) status = k.ConfigureFifo(s, fifo, depth);
    if (status == kStatusSuccess) status = k.StartFifo(s, fifo);
    if (status != kStatusSuccess) return fail(state, "a FIFO restart", status);
  }
  return true;
}

// The offset within its page of the target-to-host ring, once the FIFO has started.
size_t ringPageOffset(benchmark::State& state) {
  void* ring = nullptr;
  const KavrelStatus status = context().shipped.GetFifoPropertyPtr(
      context().simSession, kSimFifoToHost, kSimFifoPropertyRingAddress, &ring);
  if (status != kStatusSuccess || ring == nullptr) {
    fail(state, "the ring's address", status);
    return 0;
  }
  return reinterpret_cast<uintptr_t>(ring) % kPage;
}

// One write of a whole ring, which the image moves into the target-to-host FIFO.
bool refill(benchmark::State& state, size_t depth) {
  const KavrelStatus status = context().shipped.WriteFifoU64(context().simSession, kSimFifoToTarget,
                                                             staging().data(), depth, 0, nullptr);
  return status == kStatusSuccess || fail(state, "the refill", status);
}

// Times take() over the blocks of one ring, after `untimed` blocks taken first
// without the clock; false when a take failed.
template <typename Take>
bool timedRing(size_t blocks, size_t untimed, Take&& take, double& seconds) {
  for (size_t i = 0; i < untimed; ++i) {
    if (!take()) return false;
  }
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = untimed; i < blocks; ++i) {
    if (!take()) return false;
  }
  seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return true;
}

// A copy out of the ring by KavrelDll_ReadFifoU64 and by memcpy, in turns of one
// ring each with the order swapped from turn to turn, so that a change in the
// machine's load falls on both. An iteration is one block of each; the counters
// are each one's time per block.
void copyBlocks(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0));
  const size_t count = bytes / sizeof(uint64_t);
  const size_t blocks = kCopyRing / count;
  if (!restart(state, kCopyRing)) return;
  const size_t offset = ringPageOffset(state);
  if (state.error_occurred()) return;
  PageBuffer source(kCopyRing, offset);
  PageBuffer out(count, 0);
  const auto read = context().shipped.ReadFifoU64;
  const KavrelSession session = context().simSession;

  size_t position = 0;
  auto copy = [&] {
    std::memcpy(out.data(), source.data() + position, bytes);
    position += count;
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    return true;
  };
  auto fifoRead = [&] {
    const KavrelStatus status = read(session, kSimFifoToHost, out.data(), count, 0, nullptr);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    return status == kStatusSuccess || fail(state, "a FIFO read", status);
  };

  double memcpySeconds = 0;
  double readSeconds = 0;
  bool readFirst = false;
  while (state.KeepRunningBatch(static_cast<benchmark::IterationCount>(blocks))) {
    std::memcpy(source.data(), staging().data(), kCopyRing * sizeof(uint64_t));
    position = 0;
    if (!refill(state, kCopyRing)) return;
    double before = memcpySeconds + readSeconds;
    const bool ok = readFirst ? timedRing(blocks, 0, fifoRead, readSeconds) &&
                                    timedRing(blocks, 0, copy, memcpySeconds)
                              : timedRing(blocks, 0, copy, memcpySeconds) &&
                                    timedRing(blocks, 0, fifoRead, readSeconds);
    if (!ok) return;
    state.SetIterationTime(memcpySeconds + readSeconds - before);
    readFirst = !readFirst;
  }
  // A block starts at a multiple of its size in the ring and holds consecutive values.
  const uint64_t* got = out.data();
  if (got[0] % count != 0 || got[count - 1] != got[0] + count - 1) {
    state.SkipWithError("a FIFO read returned other data than was written");
    return;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["memcpy_ns"] = memcpySeconds * 1e9 / n;
  state.counters["read_ns"] = readSeconds * 1e9 / n;
}

// Acquire and release of blocks in place. The first block after each fill is
// taken without the clock: the fill has just written the whole ring through the
// caches, and what its first call finds cold is the fill's doing, not the size's.
void acquireReleaseBlocks(benchmark::State& state) {
  const size_t count = static_cast<size_t>(state.range(0)) / sizeof(uint64_t);
  const size_t blocks = kRegionRing / count;
  if (!restart(state, kRegionRing)) return;
  const Library& k = context().shipped;
  const KavrelSession session = context().simSession;
  // The region is not read while timed; the last one is checked at the end.
  uint64_t* region = nullptr;
  size_t taken = 0;  // elements taken from the ring since its fill
  auto take = [&] {
    size_t acquired = 0;
    KavrelStatus status = k.AcquireFifoReadElementsU64(session, kSimFifoToHost, &region, count, 0,
                                                       &acquired, nullptr);
    if (status != kStatusSuccess) return fail(state, "an acquire", status);
    if (acquired != count) {
      state.SkipWithError("an acquire handed out fewer elements than asked for");
      return false;
    }
    benchmark::DoNotOptimize(region);
    taken += count;
    status = k.ReleaseFifoElements(session, kSimFifoToHost, acquired);
    return status == kStatusSuccess || fail(state, "a release", status);
  };
  while (state.KeepRunningBatch(static_cast<benchmark::IterationCount>(blocks - 1))) {
    taken = 0;
    double seconds = 0;
    if (!refill(state, kRegionRing) || !timedRing(blocks, 1, take, seconds)) return;
    state.SetIterationTime(seconds);
  }
  if (region == nullptr || region[0] != taken - count || region[count - 1] != taken - 1) {
    state.SkipWithError("an acquire handed out another region than the next one");
  }
  // Later runs use the bitfile's depth.
  restart(state, kSimFifoDepth);
}

}  // namespace

void registerFifoBenchmarks() {
  for (int64_t bytes : kBlockBytes) {
    benchmark::RegisterBenchmark("fifo/copy", copyBlocks)->Arg(bytes)->UseManualTime();
    benchmark::RegisterBenchmark("fifo/acquire_release", acquireReleaseBlocks)
        ->Arg(bytes)
        ->Iterations(regionIterations(bytes))
        ->UseManualTime();
  }
}

}  // namespace kavrel_bench
