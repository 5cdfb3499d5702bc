// What every benchmark of kavrel-bench works on, set up once before any runs.
//
// Two copies of the library are loaded at run time, each in its own local scope
// so that neither one's exports or services can bind to the other's:
//  - libKavrel.so as shipped, over the simulated target (FIFOs, open and close,
//    resource names);
//  - libKavrelInMemory.so, built from the same object files but linked to the
//    in-memory services of this folder (registers and threads), so that the frame
//    is measured against a session object that does next to nothing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kavrel/kavrel.h"
#include "trevodevenum/i_fpga_session.h"

namespace kavrel_bench {

// The exports the benchmarks call.
#define KAVREL_BENCH_FOR_EACH_EXPORT(X) \
  X(Open)                               \
  X(Close)                              \
  X(ReadU32)                            \
  X(WriteU32)                           \
  X(ReadFifoU64)                        \
  X(WriteFifoU64)                       \
  X(AcquireFifoReadElementsU64)         \
  X(ReleaseFifoElements)                \
  X(ConfigureFifo)                      \
  X(StartFifo)                          \
  X(StopFifo)                           \
  X(GetFifoPropertyPtr)                 \
  X(GetResourceIndex)

// A copy of the library, loaded with its own services, and its exports.
struct Library {
  std::string path;
  void* handle = nullptr;
#define KAVREL_BENCH_EXPORT_POINTER_(name) decltype(&KavrelDll_##name) name = nullptr;
  KAVREL_BENCH_FOR_EACH_EXPORT(KAVREL_BENCH_EXPORT_POINTER_)
#undef KAVREL_BENCH_EXPORT_POINTER_
};

// A session opened through a library, with the object the library holds for it.
struct OpenSession {
  KavrelSession handle = 0;
  trevo::IFpgaSession* object = nullptr;
};

// The simulated target's image (bench/bench.json).
inline constexpr uint32_t kSimRegister = 0;  // U32 control
inline constexpr uint32_t kSimFifoToTarget = 0;
inline constexpr uint32_t kSimFifoToHost = 1;
inline constexpr size_t kSimFifoDepth = 131072;  // U64 elements (1 MiB), as the bitfile has it
inline constexpr const char* kSimResource = "bench0";

// Any offset will do for the in-memory object.
inline constexpr uint32_t kMemoryRegister = 4;

struct Context {
  Library inMemory;
  Library shipped;
  std::string bitfile;
  // Sessions on the in-memory copy, as many as the most threads run at once.
  std::vector<OpenSession> memorySessions;
  // A session on the simulated target, opened through libKavrel.so; it keeps the
  // image loaded for the open and close benchmark.
  KavrelSession simSession = 0;
  // A session object of the simulated target that the benchmark opened itself,
  // on the same target, to call it without the library.
  trevo::IFpgaSession* simObject = nullptr;
  // The design floor behind a call into a shared object (memory_services.h).
  int32_t (*countedReadU32)(std::atomic<int32_t>*, trevo::IFpgaSession*, uint32_t,
                            uint32_t*) = nullptr;
  // Thread counts: 1, 2, 4, 8 and the machine's core count.
  std::vector<int> threadCounts;
  unsigned cores = 1;
};

// Loads both libraries and opens the sessions; on failure returns false with the
// reason in error.
bool setUp(Context& context, std::string& error);

// Closes what setUp opened.
void tearDown(Context& context);

const Context& context();
Context& mutableContext();

void registerRegisterBenchmarks();
void registerFifoBenchmarks();
void registerLifecycleBenchmarks();
// counts: the numbers of sessions held open on the simulated target.
void registerSessionCountBenchmarks(const std::vector<int64_t>& counts);
// Closes the sessions those benchmarks keep open.
void closeSessionCountPopulations();

}  // namespace kavrel_bench
