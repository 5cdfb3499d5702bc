// Where FIFO rings take their memory: the heap, unless a program that shares the
// rings with other processes (a target server with local clients) points the
// simulated target at memory of its own, such as a mapped memory file. Rings keep
// no pointers, so they work at whatever address that memory has.
#pragma once

#include <cstddef>
#include <utility>

namespace kavrel_sim {

struct FifoMemory {
  // bytes of memory aligned to 64 bytes and zeroed, or NULL when there is none.
  void* (*allocate)(void* context, size_t bytes);
  void (*release)(void* context, void* memory, size_t bytes);
  void* context;
};

// The memory that rings allocated from now on take; NULL goes back to the heap.
// A ring gives its memory back to the FifoMemory it came from. The memory must stay
// usable until every image that took some has unloaded.
void setFifoMemory(const FifoMemory* memory);

// One block of ring memory, freed where it came from.
class FifoBlock {
 public:
  FifoBlock() = default;
  // Fails with std::bad_alloc when the memory has none.
  explicit FifoBlock(size_t bytes);
  FifoBlock(FifoBlock&& other) noexcept { swap(other); }
  FifoBlock& operator=(FifoBlock&& other) noexcept {
    FifoBlock(std::move(other)).swap(*this);
    return *this;
  }
  ~FifoBlock();

  void* data() const { return data_; }
  size_t size() const { return bytes_; }
  bool empty() const { return data_ == nullptr; }

 private:
  void swap(FifoBlock& other) noexcept;

  void* data_ = nullptr;
  size_t bytes_ = 0;
  FifoMemory from_{};
};

}  // namespace kavrel_sim
