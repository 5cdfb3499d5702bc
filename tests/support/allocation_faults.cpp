/*
 * Routes the replaced global new operators through one allocator, which asks the calling thread's
 * fault state whether to fail before it touches the C heap. Arming resets that state, each
 * allocation that is not exempt advances its count, and disarming stops the counting and hands
 * back the totals. The delete operators ignore the fault state, so memory may be freed whether or
 * not a fault is armed.
 */
#include "support/allocation_faults.h"

#include <cstdlib>
#include <new>
#if defined(_WIN32)
#include <malloc.h>
#endif

namespace kavrel_test {
namespace {

struct Armed {
  bool on = false;
  size_t n = 0;
  FaultMode mode = FaultMode::kOnce;
  AllocationCount count;
};

thread_local Armed armed;
// One pointer for all threads, unlike the armed state, and read without synchronisation.
bool (*exemptNow)() = nullptr;

// The exemption is asked only while armed, and before counting. It must not allocate through
// operator new itself, or it would re-enter this function without end.
bool shouldFail() {
  if (!armed.on || (exemptNow != nullptr && exemptNow())) return false;
  const size_t index = ++armed.count.counted;
  // With n = 3, kOnce fails index 3 alone, while kFromThenOn fails 3, 4, 5 and on. With n = 0
  // nothing fails and the allocations are just counted.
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
  // malloc(0) may return null, which would look like exhaustion; new must give a non-null pointer
  // even for zero bytes.
  if (size == 0) size = 1;
  void* p = nullptr;
  // The plain forms pass alignment 0 and so take the malloc path.
  if (alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
    p = std::malloc(size);
  } else {
#if defined(_WIN32)
    // The C library of Windows has no posix_memalign; its aligned blocks are freed
    // with _aligned_free (freeAligned).
    p = _aligned_malloc(size, alignment);
#else
    // The pointer is unspecified after a failure, so it is cleared for the null check below.
    if (posix_memalign(&p, alignment, size) != 0) p = nullptr;
#endif
  }
  if (p == nullptr && !nothrow) throw std::bad_alloc();
  return p;
}

}  // namespace

void exemptAllocationsWhile(bool (*exempt)()) {
  exemptNow = exempt;
}

void armAllocationFault(size_t n, FaultMode mode) {
  armed.n = n;
  armed.mode = mode;
  armed.count = AllocationCount{};
  armed.on = true;
}

// Must run on the thread that armed the fault, since another thread would read its own counts.
AllocationCount disarmAllocationFault() {
  armed.on = false;
  return armed.count;
}

}  // namespace kavrel_test

using kavrel_test::allocate;

namespace {
void freeAligned(void* p) noexcept {
#if defined(_WIN32)
  _aligned_free(p);
#else
  std::free(p);
#endif
}
}  // namespace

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
  freeAligned(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  freeAligned(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
  freeAligned(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
  freeAligned(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  freeAligned(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  freeAligned(p);
}
