/*
 * Refuses each session operation defined here: every body hands its CallStatus to refuse and does
 * no other work. Where there is a return value, it is null or zero, so the status and not the
 * value tells a refusal from a result. Output parameters are left untouched, and a caller's
 * variables keep what they held before the call. The working side of the object, its register
 * words and its open, close and release, is in the header.
 */
#include "memory_session.h"

namespace kavrel_bench {

using trevo::CallStatus;

namespace {

// What the object does not do: kStatusNotSupported, by the merge rule (it
// replaces success or a warning, never an earlier error).
void refuse(CallStatus* s) {
  // The status is input as well as output, so s must not be null. A code of 0 or a positive
  // warning is overwritten; a negative code from an earlier call stays, so a chain of calls
  // sharing one status reports what went wrong first.
  if (s->code >= 0) s->code = kStatusNotSupported;
}

}  // namespace

// Without a traditional session: the library takes kStatusNotSupported as "none".
trevo::ITraditionalSession* MemorySession::getTraditionalSession(int32_t, CallStatus* s) {
  refuse(s);
  return nullptr;
}

// No object is made, so the caller has nothing to release afterwards.
trevo::IFpgaSession* MemorySession::createResourceSession(CallStatus* s) {
  refuse(s);
  return nullptr;
}

// Each use defines six members for one element type. Name is pasted onto the method name, so U32
// gives readArrayU32, and CType becomes the buffer's type. The parameters are unnamed because no
// body reads them: lengths are not checked, and no call waits.
#define KAVREL_BENCH_REFUSED_TYPED_(Name, CType)                                                 \
  void MemorySession::readArray##Name(uint32_t, CType*, size_t, bool, CallStatus* s) {           \
    refuse(s);                                                                                   \
  }                                                                                              \
  void MemorySession::writeArray##Name(uint32_t, const CType*, size_t, bool, CallStatus* s) {    \
    refuse(s);                                                                                   \
  }                                                                                              \
  void MemorySession::readFifo##Name(uint32_t, CType*, size_t, uint32_t, bool*, size_t*,         \
                                     CallStatus* s) {                                            \
    refuse(s);                                                                                   \
  }                                                                                              \
  void MemorySession::writeFifo##Name(uint32_t, const CType*, size_t, uint32_t, bool*, size_t*,  \
                                      CallStatus* s) {                                           \
    refuse(s);                                                                                   \
  }                                                                                              \
  void MemorySession::acquireFifoReadElements##Name(uint32_t, CType**, size_t, uint32_t, bool*,  \
                                                    size_t*, size_t*, CallStatus* s) {           \
    refuse(s);                                                                                   \
  }                                                                                              \
  void MemorySession::acquireFifoWriteElements##Name(uint32_t, CType**, size_t, uint32_t, bool*, \
                                                     size_t*, size_t*, CallStatus* s) {          \
    refuse(s);                                                                                   \
  }
// The header applies its register operations to this same list, so a type added to it gets working
// register calls there and refusals here.
KAVREL_FOR_EACH_ELEMENT_TYPE(KAVREL_BENCH_REFUSED_TYPED_)
#undef KAVREL_BENCH_REFUSED_TYPED_

void MemorySession::download(bool*, CallStatus* s) {
  refuse(s);
}
// The register words are not cleared: values written before this call can still be read after it,
// given a status without an error.
void MemorySession::reset(CallStatus* s) {
  refuse(s);
}
void MemorySession::abort(CallStatus* s) {
  refuse(s);
}
void MemorySession::run(uint32_t, bool*, CallStatus* s) {
  refuse(s);
}
// Nothing is reserved, so there is no context to pass to a wait or to give back.
void* MemorySession::reserveIrqContext(CallStatus* s) {
  refuse(s);
  return nullptr;
}
void MemorySession::unreserveIrqContext(CallStatus* s) {
  refuse(s);
}
// Returns at once whatever the arguments ask for. A loop that retries on 0 without looking at the
// status would spin.
uint32_t MemorySession::waitOnIrqs(uint32_t, uint32_t, bool*, CallStatus* s) {
  refuse(s);
  return 0;
}
void MemorySession::acknowledgeIrqs(uint32_t, CallStatus* s) {
  refuse(s);
}
// The size_t behind the pointer is not written, so it must not be taken as a resulting depth.
void MemorySession::configureFifo(uint32_t, size_t, size_t*, CallStatus* s) {
  refuse(s);
}
void MemorySession::startFifo(uint32_t, CallStatus* s) {
  refuse(s);
}
void MemorySession::stopFifo(uint32_t, CallStatus* s) {
  refuse(s);
}
// The acquire calls above lend out no elements, so there are none to take back.
void MemorySession::releaseFifoElements(uint32_t, size_t, CallStatus* s) {
  refuse(s);
}
// The result is a null pointer and not an empty string, so check the status before treating it as
// text.
const char* MemorySession::getBitfileContents(CallStatus* s) {
  refuse(s);
  return nullptr;
}
void MemorySession::getBitfileWithoutBitstream(void*, uint32_t*, CallStatus* s) {
  refuse(s);
}
void MemorySession::getBitfileSignature(void*, void*, CallStatus* s) {
  refuse(s);
}
void MemorySession::findRegisterPrivate(uintptr_t, uintptr_t, uintptr_t, CallStatus* s) {
  refuse(s);
}
void MemorySession::findFifoPrivate(uintptr_t, uintptr_t, uintptr_t, CallStatus* s) {
  refuse(s);
}
void MemorySession::getPeerToPeerFifoEndpoint(uint32_t, uint32_t*, CallStatus* s) {
  refuse(s);
}
void MemorySession::clientFunctionCall(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                       uintptr_t, CallStatus* s) {
  refuse(s);
}
void MemorySession::reservedOperation(CallStatus* s) {
  refuse(s);
}
void MemorySession::setFifoProperty(uint32_t, uint32_t, int32_t, const void*, size_t,
                                    CallStatus* s) {
  refuse(s);
}
void MemorySession::getFifoProperty(uint32_t, uint32_t, int32_t, void*, size_t, CallStatus* s) {
  refuse(s);
}
void MemorySession::commitFifoConfiguration(uint32_t, CallStatus* s) {
  refuse(s);
}
// The 0 only fills the return value and says nothing about a state.
uint32_t MemorySession::getFpgaViState(CallStatus* s) {
  refuse(s);
  return 0;
}
// The composite forms take untyped pointers, so each is written once here instead of once per
// element type by the macro.
void MemorySession::readFifoComposite(uint32_t, void*, uint32_t, size_t, uint32_t, bool*, size_t*,
                                      CallStatus* s) {
  refuse(s);
}
void MemorySession::writeFifoComposite(uint32_t, const void*, uint32_t, size_t, uint32_t, bool*,
                                       size_t*, CallStatus* s) {
  refuse(s);
}
void MemorySession::acquireFifoReadElementsComposite(uint32_t, void**, uint32_t, size_t, uint32_t,
                                                     bool*, size_t*, size_t*, CallStatus* s) {
  refuse(s);
}
void MemorySession::acquireFifoWriteElementsComposite(uint32_t, void**, uint32_t, size_t, uint32_t,
                                                      bool*, size_t*, size_t*, CallStatus* s) {
  refuse(s);
}

}  // namespace kavrel_bench
