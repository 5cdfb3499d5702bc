// The session object of the FPGA session service and its interface versions.
//
// A driver hands out objects of these classes; the order of the operations is the
// binary layout a driver is built against, so it must not change. Typed families
// are generated from the element-type list, in the service's order. Every
// operation but getInterfaceVersion and release reports into the CallStatus passed
// last; out-arguments are filled on success.
#pragma once

#include <cstddef>
#include <cstdint>

#include "errors/call_status.h"
#include "trevodevenum/element_types.h"

// The composite operations of interface version 3, copies before acquires as the
// object lays them out, each direction once: X(operation, (parameters before the
// call status), (their names)), for the interface, its wrappers and its partial
// implementations alike.
// clang-format off
#define TREVO_FOR_EACH_COMPOSITE_OPERATION(X) \
  TREVO_COMPOSITE_COPY_(X, read, void)        \
  TREVO_COMPOSITE_COPY_(X, write, const void) \
  TREVO_COMPOSITE_ACQUIRE_(X, Read)           \
  TREVO_COMPOSITE_ACQUIRE_(X, Write)
#define TREVO_COMPOSITE_COPY_(X, direction, Data)                                      \
  X(direction##FifoComposite,                                                          \
    (uint32_t fifo, Data* data, uint32_t elementSize, size_t count, uint32_t timeout,  \
     bool* timedOut, size_t* remaining),                                               \
    (fifo, data, elementSize, count, timeout, timedOut, remaining))
#define TREVO_COMPOSITE_ACQUIRE_(X, Direction)                                             \
  X(acquireFifo##Direction##ElementsComposite,                                             \
    (uint32_t fifo, void** elements, uint32_t elementSize, size_t count, uint32_t timeout, \
     bool* timedOut, size_t* acquired, size_t* remaining),                                 \
    (fifo, elements, elementSize, count, timeout, timedOut, acquired, remaining))
// The contents of a parenthesised list, to extend it: f(TREVO_UNPACK (a, b), c).
#define TREVO_UNPACK(...) __VA_ARGS__
// clang-format on

namespace trevo {

using oxerr::CallStatus;

// A session registered with the server as a traditional session.
class ITraditionalSession {
 public:
  virtual void release() = 0;

 protected:
  ~ITraditionalSession() = default;
};

// The host of the device enumerator. Selector 7 yields the number of entries in
// one block of the session table.
class IHost {
 public:
  virtual void release() = 0;
  virtual uint16_t query(uint32_t selector, CallStatus* status) = 0;

 protected:
  ~IHost() = default;
};

inline constexpr uint32_t kHostQueryTableBlockSize = 7;

class IFpgaSession {
 public:
  // object
  virtual int32_t getInterfaceVersion() = 0;
  // Fails with kStatusNotSupported when the session has no traditional session.
  virtual ITraditionalSession* getTraditionalSession(int32_t reserved, CallStatus* status) = 0;
  virtual IFpgaSession* createResourceSession(CallStatus* status) = 0;
  virtual void open(const char* bitfile, const char* signature, uint32_t attribute,
                    CallStatus* status) = 0;
  // Gives the object up; it is neither used nor released afterwards.
  virtual void close(uint32_t attribute, CallStatus* status) = 0;
  // Gives the caller's reference up without closing.
  virtual void release() = 0;

  // registers
#define TREVO_READ_REGISTER_(Name, CType) \
  virtual CType read##Name(uint32_t offset, bool flag, CallStatus* status) = 0;
#define TREVO_WRITE_REGISTER_(Name, CType) \
  virtual void write##Name(uint32_t offset, CType value, bool flag, CallStatus* status) = 0;
#define TREVO_READ_ARRAY_(Name, CType)                                                 \
  virtual void readArray##Name(uint32_t offset, CType* array, size_t count, bool flag, \
                               CallStatus* status) = 0;
#define TREVO_WRITE_ARRAY_(Name, CType)                                                       \
  virtual void writeArray##Name(uint32_t offset, const CType* array, size_t count, bool flag, \
                                CallStatus* status) = 0;
  KAVREL_FOR_EACH_ELEMENT_TYPE(TREVO_READ_REGISTER_)
  KAVREL_FOR_EACH_ELEMENT_TYPE(TREVO_WRITE_REGISTER_)
  KAVREL_FOR_EACH_ELEMENT_TYPE(TREVO_READ_ARRAY_)
  KAVREL_FOR_EACH_ELEMENT_TYPE(TREVO_WRITE_ARRAY_)
#undef TREVO_READ_REGISTER_
#undef TREVO_WRITE_REGISTER_
#undef TREVO_READ_ARRAY_
#undef TREVO_WRITE_ARRAY_

  // image; download sets *sessionLost when the session cannot be used afterwards,
  // run sets *alreadyRunning when the image was running before.
  virtual void download(bool* sessionLost, CallStatus* status) = 0;
  virtual void reset(CallStatus* status) = 0;
  virtual void abort(CallStatus* status) = 0;
  virtual void run(uint32_t attribute, bool* alreadyRunning, CallStatus* status) = 0;

  // interrupts
  virtual void* reserveIrqContext(CallStatus* status) = 0;
  virtual void unreserveIrqContext(CallStatus* status) = 0;
  virtual uint32_t waitOnIrqs(uint32_t irqs, uint32_t timeout, bool* timedOut,
                              CallStatus* status) = 0;
  virtual void acknowledgeIrqs(uint32_t irqs, CallStatus* status) = 0;

  // FIFO control
  virtual void configureFifo(uint32_t fifo, size_t depth, size_t* actualDepth,
                             CallStatus* status) = 0;
  virtual void startFifo(uint32_t fifo, CallStatus* status) = 0;
  virtual void stopFifo(uint32_t fifo, CallStatus* status) = 0;

  // FIFO copy
#define TREVO_READ_FIFO_(Name, CType)                                                     \
  virtual void readFifo##Name(uint32_t fifo, CType* data, size_t count, uint32_t timeout, \
                              bool* timedOut, size_t* remaining, CallStatus* status) = 0;
#define TREVO_WRITE_FIFO_(Name, CType)                                                           \
  virtual void writeFifo##Name(uint32_t fifo, const CType* data, size_t count, uint32_t timeout, \
                               bool* timedOut, size_t* remaining, CallStatus* status) = 0;
  KAVREL_FOR_EACH_ELEMENT_TYPE(TREVO_READ_FIFO_)
  KAVREL_FOR_EACH_ELEMENT_TYPE(TREVO_WRITE_FIFO_)
#undef TREVO_READ_FIFO_
#undef TREVO_WRITE_FIFO_

  // FIFO regions
#define TREVO_ACQUIRE_READ_(Name, CType)                                                         \
  virtual void acquireFifoReadElements##Name(uint32_t fifo, CType** elements, size_t count,      \
                                             uint32_t timeout, bool* timedOut, size_t* acquired, \
                                             size_t* remaining, CallStatus* status) = 0;
#define TREVO_ACQUIRE_WRITE_(Name, CType)                                                         \
  virtual void acquireFifoWriteElements##Name(uint32_t fifo, CType** elements, size_t count,      \
                                              uint32_t timeout, bool* timedOut, size_t* acquired, \
                                              size_t* remaining, CallStatus* status) = 0;
  KAVREL_FOR_EACH_ELEMENT_TYPE(TREVO_ACQUIRE_READ_)
  KAVREL_FOR_EACH_ELEMENT_TYPE(TREVO_ACQUIRE_WRITE_)
#undef TREVO_ACQUIRE_READ_
#undef TREVO_ACQUIRE_WRITE_

  // other
  virtual void releaseFifoElements(uint32_t fifo, size_t count, CallStatus* status) = 0;
  virtual const char* getBitfileContents(CallStatus* status) = 0;
  virtual void getBitfileWithoutBitstream(void* first, uint32_t* second, CallStatus* status) = 0;
  virtual void getBitfileSignature(void* first, void* second, CallStatus* status) = 0;
  virtual void findRegisterPrivate(uintptr_t a, uintptr_t b, uintptr_t c, CallStatus* status) = 0;
  virtual void findFifoPrivate(uintptr_t a, uintptr_t b, uintptr_t c, CallStatus* status) = 0;
  virtual void getPeerToPeerFifoEndpoint(uint32_t fifo, uint32_t* endpoint, CallStatus* status) = 0;
  virtual void clientFunctionCall(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e,
                                  uintptr_t f, CallStatus* status) = 0;
  // Part of the driver's layout; the library never calls it.
  virtual void reservedOperation(CallStatus* status) = 0;

 protected:
  // Objects are given up by release or close, never deleted through this interface; not
  // virtual, because a destructor would take a slot of the driver's fixed layout.
  ~IFpgaSession() = default;
};

// Version 1: FIFO properties and committed configuration.
class IFpgaSession1 : public IFpgaSession {
 public:
  virtual void setFifoProperty(uint32_t fifo, uint32_t property, int32_t typeCode,
                               const void* value, size_t size, CallStatus* status) = 0;
  virtual void getFifoProperty(uint32_t fifo, uint32_t property, int32_t typeCode, void* value,
                               size_t size, CallStatus* status) = 0;
  virtual void commitFifoConfiguration(uint32_t fifo, CallStatus* status) = 0;

 protected:
  ~IFpgaSession1() = default;
};

// Version 2: the image's state.
class IFpgaSession2 : public IFpgaSession1 {
 public:
  virtual uint32_t getFpgaViState(CallStatus* status) = 0;

 protected:
  ~IFpgaSession2() = default;
};

// Version 3: FIFOs of composite elements of elementSize bytes each.
class IFpgaSession3 : public IFpgaSession2 {
 public:
#define TREVO_DECLARE_COMPOSITE_(operation, Parameters, Arguments) \
  virtual void operation(TREVO_UNPACK Parameters, CallStatus* status) = 0;
  TREVO_FOR_EACH_COMPOSITE_OPERATION(TREVO_DECLARE_COMPOSITE_)
#undef TREVO_DECLARE_COMPOSITE_

 protected:
  ~IFpgaSession3() = default;
};

}  // namespace trevo
