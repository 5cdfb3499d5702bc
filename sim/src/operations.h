// The operations of a session object by name, for fault injection and traces.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kavrel/kavrel.h"

namespace kavrel_sim {

// What an operation's resource argument is: the register or FIFO that faults may
// be injected for.
enum class Resource : uint8_t { None, Register, Fifo };

// X(name, resource, has a timeout), in the order of the session object's
// interface. Typed families come from the element-type list.
#define KAVREL_SIM_OBJECT_OPS(X)        \
  X(getInterfaceVersion, None, false)   \
  X(getTraditionalSession, None, false) \
  X(createResourceSession, None, false) \
  X(open, None, false)                  \
  X(close, None, false)                 \
  X(release, None, false)
#define KAVREL_SIM_REGISTER_OPS(X, Name) \
  X(read##Name, Register, false)         \
  X(write##Name, Register, false)        \
  X(readArray##Name, Register, false)    \
  X(writeArray##Name, Register, false)
#define KAVREL_SIM_IMAGE_OPS(X)       \
  X(download, None, false)            \
  X(reset, None, false)               \
  X(abort, None, false)               \
  X(run, None, false)                 \
  X(reserveIrqContext, None, false)   \
  X(unreserveIrqContext, None, false) \
  X(waitOnIrqs, None, true)           \
  X(acknowledgeIrqs, None, false)     \
  X(configureFifo, Fifo, false)       \
  X(startFifo, Fifo, false)           \
  X(stopFifo, Fifo, false)
#define KAVREL_SIM_FIFO_OPS(X, Name)           \
  X(readFifo##Name, Fifo, true)                \
  X(writeFifo##Name, Fifo, true)               \
  X(acquireFifoReadElements##Name, Fifo, true) \
  X(acquireFifoWriteElements##Name, Fifo, true)
#define KAVREL_SIM_OTHER_OPS(X)                   \
  X(releaseFifoElements, Fifo, false)             \
  X(getBitfileContents, None, false)              \
  X(getBitfileWithoutBitstream, None, false)      \
  X(getBitfileSignature, None, false)             \
  X(findRegisterPrivate, None, false)             \
  X(findFifoPrivate, None, false)                 \
  X(getPeerToPeerFifoEndpoint, Fifo, false)       \
  X(clientFunctionCall, None, false)              \
  X(reservedOperation, None, false)               \
  X(setFifoProperty, Fifo, false)                 \
  X(getFifoProperty, Fifo, false)                 \
  X(commitFifoConfiguration, Fifo, false)         \
  X(getFpgaViState, None, false)                  \
  X(readFifoComposite, Fifo, true)                \
  X(writeFifoComposite, Fifo, true)               \
  X(acquireFifoReadElementsComposite, Fifo, true) \
  X(acquireFifoWriteElementsComposite, Fifo, true)

// Every operation, each once, as KAVREL_SIM_OP_X_(name, resource, timeout): define
// KAVREL_SIM_OP_X_ before expanding KAVREL_SIM_FOR_EACH_OP and undefine it after.
#define KAVREL_SIM_REGISTER_OPS_OF_TYPE_(Name, CType) \
  KAVREL_SIM_REGISTER_OPS(KAVREL_SIM_OP_X_, Name)
#define KAVREL_SIM_FIFO_OPS_OF_TYPE_(Name, CType) KAVREL_SIM_FIFO_OPS(KAVREL_SIM_OP_X_, Name)
#define KAVREL_SIM_FOR_EACH_OP                                   \
  KAVREL_SIM_OBJECT_OPS(KAVREL_SIM_OP_X_)                        \
  KAVREL_FOR_EACH_ELEMENT_TYPE(KAVREL_SIM_REGISTER_OPS_OF_TYPE_) \
  KAVREL_SIM_IMAGE_OPS(KAVREL_SIM_OP_X_)                         \
  KAVREL_FOR_EACH_ELEMENT_TYPE(KAVREL_SIM_FIFO_OPS_OF_TYPE_)     \
  KAVREL_SIM_OTHER_OPS(KAVREL_SIM_OP_X_)

#define KAVREL_SIM_OP_X_(name, resource, timeout) name,
enum class Op : uint16_t { KAVREL_SIM_FOR_EACH_OP kCount };
#undef KAVREL_SIM_OP_X_

struct OpInfo {
  const char* name;
  Resource resource;
  bool timeout;
};

inline constexpr size_t kOpCount = static_cast<size_t>(Op::kCount);

// The name, resource kind and timeout of an operation.
const OpInfo& opInfo(Op op);

}  // namespace kavrel_sim
