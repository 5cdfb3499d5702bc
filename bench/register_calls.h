// The register calls that the benchmarks and the instruction driver compare, one
// callable each: call(&value) makes one call and returns its status.
//  - FloorCall: the session object's readU32, called directly;
//  - DesignFloorCall: the same between the two atomic operations on a use count
//    that a per-entry count needs at least;
//  - CalledDesignFloorCall: the design floor inside a function of a shared object;
//  - KavrelReadCall, KavrelWriteCall: KavrelDll_ReadU32 and KavrelDll_WriteU32;
//  - SharedMutexCall: a handle map under one std::shared_mutex, as a user might
//    write it instead of the library.
#pragma once

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "bench_context.h"
#include "errors/call_status.h"

namespace kavrel_bench {

// The use count a design with one per entry touches twice on every call, on a
// cache line of its own as the entry's count is.
struct alignas(64) UseCounter {
  std::atomic<int32_t> uses{1};
};

// Builds the use counters and the shared_mutex map for context()'s in-memory
// sessions; the calls below need it done.
void setUpRegisterCalls();
std::atomic<int32_t>* useCounter(size_t session);
KavrelStatus sharedMutexReadU32(KavrelSession handle, uint32_t indicator, uint32_t* value);

struct FloorCall {
  trevo::IFpgaSession* object;
  uint32_t offset;
  KavrelStatus operator()(uint32_t* value) {
    benchmark::DoNotOptimize(object);
    oxerr::CallStatus status = oxerr::makeShortStatus();
    *value = object->readU32(offset, false, &status);
    return status.code;
  }
};

struct DesignFloorCall {
  trevo::IFpgaSession* object;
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
  trevo::IFpgaSession* object;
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
    return sharedMutexReadU32(session, kMemoryRegister, value);
  }
};

// The calls on the in-memory session number i.
inline FloorCall floorCall(size_t i) {
  return {context().memorySessions[i].object, kMemoryRegister};
}
inline DesignFloorCall designFloorCall(size_t i) {
  return {context().memorySessions[i].object, useCounter(i)};
}
inline CalledDesignFloorCall calledDesignFloorCall(size_t i) {
  return {context().countedReadU32, context().memorySessions[i].object, useCounter(i)};
}
inline KavrelReadCall kavrelReadCall(size_t i) {
  return {context().inMemory.ReadU32, context().memorySessions[i].handle, kMemoryRegister};
}
inline KavrelWriteCall kavrelWriteCall(size_t i) {
  return {context().inMemory.WriteU32, context().memorySessions[i].handle};
}
inline SharedMutexCall sharedMutexCall(size_t i) {
  return {context().memorySessions[i].handle};
}

}  // namespace kavrel_bench
