// Fails chosen allocations of the library, for the allocation-failure sweeps.
//
// A test binary that links allocation_faults.cpp replaces the global operator new
// and operator new[] (every form: plain, nothrow, aligned). While a fault is armed
// on a thread, that thread's allocations are counted, and the Nth fails: a
// throwing form throws std::bad_alloc, a nothrow form returns NULL. Allocations
// that a test exempts (the service double's own, while the double runs) are not
// counted and never fail: a sweep is about the code under test.
#pragma once

#include <cstddef>

namespace kavrel_test {

enum class FaultMode {
  kOnce,        // only the Nth allocation fails
  kFromThenOn,  // the Nth and every later one fail
};

struct AllocationCount {
  size_t counted = 0;   // allocations of the library seen while armed
  size_t injected = 0;  // of them, how many were made to fail
};

// Allocations made while exempt() answers true on the thread are neither counted
// nor failed; nullptr (the default) exempts none. Set before arming.
void exemptAllocationsWhile(bool (*exempt)());

// Arms the fault on the calling thread; n counts from 1.
void armAllocationFault(size_t n, FaultMode mode);
// Disarms it and tells what happened since armAllocationFault.
AllocationCount disarmAllocationFault();

}  // namespace kavrel_test
