// A session object that lives in memory only: registers are a few words, every
// other operation is refused. It is what the register benchmarks call, directly
// and through the library, so that what they compare is the cost of the path to
// the object and not the work of a target behind it.
#pragma once

#include <atomic>
#include <cstdint>

#include "trevodevenum/i_fpga_session.h"

namespace kavrel_bench {

// Every register offset maps onto one of these words.
inline constexpr uint32_t kMemoryRegisterCount = 16;

// Each object has cache lines of its own, so that threads on different sessions
// never share one through the object.
class alignas(64) MemorySession final : public trevo::IFpgaSession3 {
 public:
  MemorySession() = default;
  ~MemorySession() = default;
  MemorySession(const MemorySession&) = delete;
  MemorySession& operator=(const MemorySession&) = delete;

  int32_t getInterfaceVersion() override { return 3; }
  trevo::ITraditionalSession* getTraditionalSession(int32_t, trevo::CallStatus* s) override;
  IFpgaSession* createResourceSession(trevo::CallStatus* s) override;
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
  }                                                                                     \
  void readArray##Name(uint32_t, CType*, size_t, bool, trevo::CallStatus* s) override;  \
  void writeArray##Name(uint32_t, const CType*, size_t, bool, trevo::CallStatus* s) override;
  KAVREL_FOR_EACH_ELEMENT_TYPE(KAVREL_BENCH_REGISTER_OPERATIONS_)
#undef KAVREL_BENCH_REGISTER_OPERATIONS_

  void download(bool*, trevo::CallStatus* s) override;
  void reset(trevo::CallStatus* s) override;
  void abort(trevo::CallStatus* s) override;
  void run(uint32_t, bool*, trevo::CallStatus* s) override;
  void* reserveIrqContext(trevo::CallStatus* s) override;
  void unreserveIrqContext(trevo::CallStatus* s) override;
  uint32_t waitOnIrqs(uint32_t, uint32_t, bool*, trevo::CallStatus* s) override;
  void acknowledgeIrqs(uint32_t, trevo::CallStatus* s) override;
  void configureFifo(uint32_t, size_t, size_t*, trevo::CallStatus* s) override;
  void startFifo(uint32_t, trevo::CallStatus* s) override;
  void stopFifo(uint32_t, trevo::CallStatus* s) override;

#define KAVREL_BENCH_FIFO_OPERATIONS_(Name, CType)                                                 \
  void readFifo##Name(uint32_t, CType*, size_t, uint32_t, bool*, size_t*, trevo::CallStatus* s)    \
      override;                                                                                    \
  void writeFifo##Name(uint32_t, const CType*, size_t, uint32_t, bool*, size_t*,                   \
                       trevo::CallStatus* s) override;                                             \
  void acquireFifoReadElements##Name(uint32_t, CType**, size_t, uint32_t, bool*, size_t*, size_t*, \
                                     trevo::CallStatus* s) override;                               \
  void acquireFifoWriteElements##Name(uint32_t, CType**, size_t, uint32_t, bool*, size_t*,         \
                                      size_t*, trevo::CallStatus* s) override;
  KAVREL_FOR_EACH_ELEMENT_TYPE(KAVREL_BENCH_FIFO_OPERATIONS_)
#undef KAVREL_BENCH_FIFO_OPERATIONS_

  void releaseFifoElements(uint32_t, size_t, trevo::CallStatus* s) override;
  const char* getBitfileContents(trevo::CallStatus* s) override;
  void getBitfileWithoutBitstream(void*, uint32_t*, trevo::CallStatus* s) override;
  void getBitfileSignature(void*, void*, trevo::CallStatus* s) override;
  void findRegisterPrivate(uintptr_t, uintptr_t, uintptr_t, trevo::CallStatus* s) override;
  void findFifoPrivate(uintptr_t, uintptr_t, uintptr_t, trevo::CallStatus* s) override;
  void getPeerToPeerFifoEndpoint(uint32_t, uint32_t*, trevo::CallStatus* s) override;
  void clientFunctionCall(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                          trevo::CallStatus* s) override;
  void reservedOperation(trevo::CallStatus* s) override;

  void setFifoProperty(uint32_t, uint32_t, int32_t, const void*, size_t,
                       trevo::CallStatus* s) override;
  void getFifoProperty(uint32_t, uint32_t, int32_t, void*, size_t, trevo::CallStatus* s) override;
  void commitFifoConfiguration(uint32_t, trevo::CallStatus* s) override;
  uint32_t getFpgaViState(trevo::CallStatus* s) override;
  void readFifoComposite(uint32_t, void*, uint32_t, size_t, uint32_t, bool*, size_t*,
                         trevo::CallStatus* s) override;
  void writeFifoComposite(uint32_t, const void*, uint32_t, size_t, uint32_t, bool*, size_t*,
                          trevo::CallStatus* s) override;
  void acquireFifoReadElementsComposite(uint32_t, void**, uint32_t, size_t, uint32_t, bool*,
                                        size_t*, size_t*, trevo::CallStatus* s) override;
  void acquireFifoWriteElementsComposite(uint32_t, void**, uint32_t, size_t, uint32_t, bool*,
                                         size_t*, size_t*, trevo::CallStatus* s) override;

 private:
  std::atomic<uint64_t>& word(uint32_t offset) {
    return registers_[offset % kMemoryRegisterCount];
  }

  std::atomic<uint64_t> registers_[kMemoryRegisterCount] = {};
};

}  // namespace kavrel_bench
