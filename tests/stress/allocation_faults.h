// Fails chosen allocations of the library, for the allocation-failure sweeps.
//
// A test binary that links allocation_faults.cpp replaces the global operator new
// and operator new[] (every form: plain, nothrow, aligned). While a fault is armed
// on a thread, that thread's allocations are counted, and the Nth fails: a
// throwing form throws std::bad_alloc, a nothrow form returns NULL. Allocations
// made while the service double is on the call stack are not counted and never
// fail: the sweep is about the library's own allocations.
#pragma once

#include <cstddef>

namespace kavrel_stress {

enum class FaultMode {
  kOnce,        // only the Nth allocation fails
  kFromThenOn,  // the Nth and every later one fail
};

struct AllocationCount {
  size_t counted = 0;   // allocations of the library seen while armed
  size_t injected = 0;  // of them, how many were made to fail
};

// Arms the fault on the calling thread; n counts from 1.
void armAllocationFault(size_t n, FaultMode mode);
// Disarms it and tells what happened since armAllocationFault.
AllocationCount disarmAllocationFault();

// Counts the library's allocations of one call without failing any.
template <typename F>
size_t countAllocations(F&& call) {
  armAllocationFault(0, FaultMode::kOnce);
  call();
  return disarmAllocationFault().counted;
}

}  // namespace kavrel_stress
