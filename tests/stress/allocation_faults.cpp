/*
 * Replaces the global allocation operators with versions built on malloc that can make a chosen
 * allocation fail. Each form of operator new goes through allocate, which first asks shouldFail;
 * that consults the thread's armed state and the call stack. The first arming finds the code
 * ranges of the double, which all threads share, before anything is counted. Disarming ends the
 * count and returns it.
 */
#include "stress/allocation_faults.h"

#include <execinfo.h>
#include <link.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kavrel_stress {
namespace {

struct Armed {
  bool on = false;
  bool busy = false;  // inside the fault test itself: its own work is never counted
  // Index of the allocation to fail; 0 counts without failing any.
  size_t n = 0;
  FaultMode mode = FaultMode::kOnce;
  AllocationCount count;
};

thread_local Armed armed;

// The executable code of the service double, found once.
struct Range {
  uintptr_t begin, end;
};
Range doubleCode[8];
size_t doubleRanges = 0;
bool rangesFound = false;

// Callback of dl_iterate_phdr: a nonzero return ends the walk, so only the first loaded object
// with a matching path is used.
int findDouble(dl_phdr_info* info, size_t, void*) {
  if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, "kavrel_test_double") == nullptr) {
    return 0;
  }
  for (int i = 0; i < info->dlpi_phnum && doubleRanges < 8; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || (ph.p_flags & PF_X) == 0) continue;
    // p_vaddr is relative to the load address: base 0x7000, p_vaddr 0x1000 and p_memsz 0x500 give
    // the range 0x8000 up to, but not including, 0x8500.
    const uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
    doubleCode[doubleRanges++] = Range{begin, begin + ph.p_memsz};
  }
  return 1;
}

bool calledFromDouble() {
  void* frames[64];
  const int n = backtrace(frames, 64);
  for (int i = 0; i < n; ++i) {
    const auto pc = reinterpret_cast<uintptr_t>(frames[i]);
    for (size_t r = 0; r < doubleRanges; ++r) {
      if (pc >= doubleCode[r].begin && pc < doubleCode[r].end) return true;
    }
  }
  return false;
}

bool shouldFail() {
  if (!armed.on || armed.busy) return false;
  // An allocation made inside backtrace would come back here; busy makes that nested call return
  // false instead of recursing.
  armed.busy = true;
  const bool library = !calledFromDouble();
  armed.busy = false;
  if (!library) return false;
  // Counted before the comparison, so the first allocation has index 1. With n = 3, kOnce fails
  // only index 3, and kFromThenOn fails 3, 4 and so on.
  const size_t index = ++armed.count.counted;
  const bool fail = armed.n != 0 &&
                    (index == armed.n || (armed.mode == FaultMode::kFromThenOn && index > armed.n));
  if (fail) ++armed.count.injected;
  return fail;
}

void* allocate(size_t size, size_t alignment, bool nothrow) {
  if (shouldFail()) {
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  // malloc(0) may return NULL, which would look like a failed allocation.
  if (size == 0) size = 1;
  void* p = nullptr;
  // The forms without an alignment pass 0 and so take the malloc branch.
  if (alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
    p = std::malloc(size);
  } else if (posix_memalign(&p, alignment, size) != 0) {
    p = nullptr;
  }
  if (p == nullptr && !nothrow) throw std::bad_alloc();
  return p;
}

}  // namespace

void armAllocationFault(size_t n, FaultMode mode) {
  if (!rangesFound) {
    // backtrace loads its unwinder on first use; do that before anything counts.
    void* warm[2];
    backtrace(warm, 2);
    dl_iterate_phdr(findDouble, nullptr);
    rangesFound = true;
  }
  armed.n = n;
  armed.mode = mode;
  armed.count = AllocationCount{};
  // Set last, after the counters have been reset.
  armed.on = true;
}

AllocationCount disarmAllocationFault() {
  armed.on = false;
  return armed.count;
}

}  // namespace kavrel_stress

using kavrel_stress::allocate;

void* operator new(size_t size) {
  return allocate(size, 0, false);
}
void* operator new[](size_t size) {
  return allocate(size, 0, false);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return allocate(size, 0, true);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return allocate(size, 0, true);
}
void* operator new(size_t size, std::align_val_t a) {
  return allocate(size, static_cast<size_t>(a), false);
}
void* operator new[](size_t size, std::align_val_t a) {
  return allocate(size, static_cast<size_t>(a), false);
}
void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(size, static_cast<size_t>(a), true);
}
void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(size, static_cast<size_t>(a), true);
}

// free accepts NULL and memory from both malloc and posix_memalign, so all forms of delete can
// share it.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(p);
}
