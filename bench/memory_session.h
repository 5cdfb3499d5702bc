// A session object that lives in memory only: registers are a few words, every
// other operation is refused. It is what the register benchmarks call, directly
// and through the library, so that what they compare is the cost of the path to
// the object and not the work of a target behind it.
#pragma once

#include <atomic>
#include <cstdint>

#include "trevodevenum/refusing_fpga_session.h"

namespace kavrel_bench {

// Every register offset maps onto one of these words.
inline constexpr uint32_t kMemoryRegisterCount = 16;

// Each object has cache lines of its own, so that threads on different sessions
// never share one through the object.
class alignas(64) MemorySession final : public trevo::RefusingFpgaSession {
 public:
  MemorySession() = default;
  ~MemorySession() = default;
  MemorySession(const MemorySession&) = delete;
  MemorySession& operator=(const MemorySession&) = delete;

  void open(const char*, const char*, uint32_t, trevo::CallStatus*) override {}
  void close(uint32_t, trevo::CallStatus*) override { delete this; }
  void release() override { delete this; }

#define KAVREL_BENCH_REGISTER_OPERATIONS_(Name, CType)                                  \
  CType read##Name(uint32_t offset, bool, trevo::CallStatus* s) override {              \
    if (s->code < 0) return CType{};                                                    \
    return static_cast<CType>(word(offset).load(std::memory_order_relaxed));            \
  }                                                                                     \
  void write##Name(uint32_t offset, CType value, bool, trevo::CallStatus* s) override { \
    if (s->code < 0) return;                                                            \
    word(offset).store(static_cast<uint64_t>(value), std::memory_order_relaxed);        \
  }
  KAVREL_FOR_EACH_ELEMENT_TYPE(KAVREL_BENCH_REGISTER_OPERATIONS_)
#undef KAVREL_BENCH_REGISTER_OPERATIONS_

 private:
  std::atomic<uint64_t>& word(uint32_t offset) {
    return registers_[offset % kMemoryRegisterCount];
  }

  std::atomic<uint64_t> registers_[kMemoryRegisterCount] = {};
};

}  // namespace kavrel_bench
