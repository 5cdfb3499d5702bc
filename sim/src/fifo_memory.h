// Where FIFO rings take their memory: the heap, unless a program that shares the
// rings with other processes points the simulated target at memory of its own
// (kavrelsim_setFifoMemory). Rings keep no pointers, so they work at whatever
// address that memory has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "kavrel_sim/kavrel_sim.h"

namespace kavrel_sim {

// One block of ring memory, given back to where it came from.
class FifoBlock {
 public:
  FifoBlock() = default;
  // part: kSimFifoMemoryHeader or kSimFifoMemoryData. Fails with std::bad_alloc
  // when the memory has none.
  FifoBlock(uint32_t fifo, uint32_t part, size_t bytes);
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
  KavrelSimFifoMemory from_{};
};

}  // namespace kavrel_sim
