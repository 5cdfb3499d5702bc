/*
 * Gives each ring block its memory through a table of functions that one atomic pointer selects,
 * by default a zeroed heap with 64-byte alignment. A block copies the table as it is made, so it
 * is released by the functions that allocated it, even if kavrelsim_setFifoMemory has chosen
 * another since. A new choice affects only blocks made later.
 */
#include "fifo_memory.h"

#include <atomic>
#include <cstring>
#include <new>

namespace kavrel_sim {
namespace {

constexpr std::align_val_t kAlignment{64};

const KavrelSimFifoMemory kHeap = {
    [](void*, uint32_t, uint32_t, size_t bytes) -> void* {
      void* p = ::operator new(bytes, kAlignment, std::nothrow);
      if (p) std::memset(p, 0, bytes);
      return p;
    },
    [](void*, void* memory, size_t) { ::operator delete(memory, kAlignment); },
    nullptr,
};

std::atomic<const KavrelSimFifoMemory*> chosen{&kHeap};

}  // namespace

FifoBlock::FifoBlock(uint32_t fifo, uint32_t part, size_t bytes)
    : bytes_(bytes), from_(*chosen.load(std::memory_order_acquire)) {
  data_ = from_.allocate(from_.context, fifo, part, bytes);
  if (data_ == nullptr) throw std::bad_alloc();
  // No destructor runs for a constructor that throws, so the release happens here.
  if (reinterpret_cast<uintptr_t>(data_) % static_cast<size_t>(kAlignment) != 0) {
    // The ring's words need their cache lines; give it back rather than misplace them.
    from_.release(from_.context, data_, bytes);
    data_ = nullptr;
    throw std::bad_alloc();
  }
}

FifoBlock::~FifoBlock() {
  if (data_) from_.release(from_.context, data_, bytes_);
}

void FifoBlock::swap(FifoBlock& other) noexcept {
  std::swap(data_, other.data_);
  std::swap(bytes_, other.bytes_);
  std::swap(from_, other.from_);
}

}  // namespace kavrel_sim

KAVREL_SIM_API void kavrelsim_setFifoMemory(const KavrelSimFifoMemory* memory) {
  kavrel_sim::chosen.store(memory ? memory : &kavrel_sim::kHeap, std::memory_order_release);
}
