#include "fifo_memory.h"

#include <atomic>
#include <cstring>
#include <new>
#include <utility>

namespace kavrel_sim {
namespace {

constexpr std::align_val_t kAlignment{64};

const FifoMemory kHeap = {
    [](void*, size_t bytes) -> void* {
      void* p = ::operator new(bytes, kAlignment, std::nothrow);
      if (p) std::memset(p, 0, bytes);
      return p;
    },
    [](void*, void* memory, size_t) { ::operator delete(memory, kAlignment); },
    nullptr,
};

std::atomic<const FifoMemory*> chosen{&kHeap};

}  // namespace

void setFifoMemory(const FifoMemory* memory) {
  chosen.store(memory ? memory : &kHeap, std::memory_order_release);
}

FifoBlock::FifoBlock(size_t bytes) : bytes_(bytes), from_(*chosen.load(std::memory_order_acquire)) {
  data_ = from_.allocate(from_.context, bytes);
  if (data_ == nullptr) throw std::bad_alloc();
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
