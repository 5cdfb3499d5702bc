// A session object that refuses every operation, as the base of partial ones.
//
// Every operation reports kStatusNotSupported by the merge rule (it replaces
// success or a warning, never an earlier error) and returns a zero value; a class
// derived from it overrides only what it implements. It offers interface version 3,
// so that the library reaches every operation and gets the refusal from the object
// itself rather than from its version wrapper. How the object is given up is the
// derived class's own business: close and release stay to be written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "trevodevenum/i_fpga_session.h"

namespace trevo {

// Answers the session interface with refusals, so that a derived class writes only the operations
// it supports. Each body hands its CallStatus to refuse, which settles the code and supplies the
// zero return value where one is needed; the object keeps no state, so calls may come in any
// order. The typed register and FIFO families and the composite operations are generated from the
// same lists as the interface, so a new element type gets its refusals without an edit here.
// Out-arguments are left unwritten, and a caller must look at the status before using them.
class RefusingFpgaSession : public IFpgaSession3 {
 public:
  int32_t getInterfaceVersion() override { return 3; }
  // Without a traditional session: the library takes kStatusNotSupported as "none".
  ITraditionalSession* getTraditionalSession(int32_t, CallStatus* s) override {
    return refuse<ITraditionalSession*>(s);
  }
  IFpgaSession* createResourceSession(CallStatus* s) override { return refuse<IFpgaSession*>(s); }
  // A derived class that is to be opened by bitfile has to override this as well as close and
  // release.
  void open(const char*, const char*, uint32_t, CallStatus* s) override { refuse(s); }

// One expansion covers four operations of a type: for U32 it defines readU32, writeU32,
// readArrayU32 and writeArrayU32. The interface lists all reads first, then all writes, but
// grouping them by type here is harmless: an override takes the slot its base declaration fixed,
// whatever the order in this class.
#define TREVO_REFUSE_REGISTERS_(Name, CType)                                            \
  CType read##Name(uint32_t, bool, CallStatus* s) override {                            \
    return refuse<CType>(s);                                                            \
  }                                                                                     \
  void write##Name(uint32_t, CType, bool, CallStatus* s) override {                     \
    refuse(s);                                                                          \
  }                                                                                     \
  void readArray##Name(uint32_t, CType*, size_t, bool, CallStatus* s) override {        \
    refuse(s);                                                                          \
  }                                                                                     \
  void writeArray##Name(uint32_t, const CType*, size_t, bool, CallStatus* s) override { \
    refuse(s);                                                                          \
  }
  KAVREL_FOR_EACH_ELEMENT_TYPE(TREVO_REFUSE_REGISTERS_)
#undef TREVO_REFUSE_REGISTERS_

  void download(bool*, CallStatus* s) override {
    // The session-lost flag stays as the caller set it, so it means something only if initialised
    // before the call.
    refuse(s);
  }
  void reset(CallStatus* s) override {
    refuse(s);
  }
  void abort(CallStatus* s) override {
    refuse(s);
  }
  void run(uint32_t, bool*, CallStatus* s) override {
    refuse(s);
  }

  void* reserveIrqContext(CallStatus* s) override {
    // The context is null on refusal, so there is nothing to hand back through
    // unreserveIrqContext.
    return refuse<void*>(s);
  }
  void unreserveIrqContext(CallStatus* s) override {
    refuse(s);
  }
  uint32_t waitOnIrqs(uint32_t, uint32_t, bool*, CallStatus* s) override {
    // Returns 0, which reads as no interrupt asserted; the timed-out flag is not touched, so only
    // the status tells a refusal from a quiet wait.
    return refuse<uint32_t>(s);
  }
  void acknowledgeIrqs(uint32_t, CallStatus* s) override {
    refuse(s);
  }

  void configureFifo(uint32_t, size_t, size_t*, CallStatus* s) override {
    refuse(s);
  }
  void startFifo(uint32_t, CallStatus* s) override {
    refuse(s);
  }
  void stopFifo(uint32_t, CallStatus* s) override {
    refuse(s);
  }

// Copies and region acquires of one type together. On refusal neither the counts nor the element
// pointer are written, so no region is held and none is owed to releaseFifoElements.
#define TREVO_REFUSE_FIFOS_(Name, CType)                                                           \
  void readFifo##Name(uint32_t, CType*, size_t, uint32_t, bool*, size_t*, CallStatus* s)           \
      override {                                                                                   \
    refuse(s);                                                                                     \
  }                                                                                                \
  void writeFifo##Name(uint32_t, const CType*, size_t, uint32_t, bool*, size_t*, CallStatus* s)    \
      override {                                                                                   \
    refuse(s);                                                                                     \
  }                                                                                                \
  void acquireFifoReadElements##Name(uint32_t, CType**, size_t, uint32_t, bool*, size_t*, size_t*, \
                                     CallStatus* s) override {                                     \
    refuse(s);                                                                                     \
  }                                                                                                \
  void acquireFifoWriteElements##Name(uint32_t, CType**, size_t, uint32_t, bool*, size_t*,         \
                                      size_t*, CallStatus* s) override {                           \
    refuse(s);                                                                                     \
  }
  KAVREL_FOR_EACH_ELEMENT_TYPE(TREVO_REFUSE_FIFOS_)
#undef TREVO_REFUSE_FIFOS_

  void releaseFifoElements(uint32_t, size_t, CallStatus* s) override {
    refuse(s);
  }
  const char* getBitfileContents(CallStatus* s) override {
    // Null rather than an empty string, so the result must not be read as text before the status
    // is checked.
    return refuse<const char*>(s);
  }
  void getBitfileWithoutBitstream(void*, uint32_t*, CallStatus* s) override {
    refuse(s);
  }
  void getBitfileSignature(void*, void*, CallStatus* s) override {
    refuse(s);
  }
  void findRegisterPrivate(uintptr_t, uintptr_t, uintptr_t, CallStatus* s) override {
    refuse(s);
  }
  void findFifoPrivate(uintptr_t, uintptr_t, uintptr_t, CallStatus* s) override {
    refuse(s);
  }
  void getPeerToPeerFifoEndpoint(uint32_t, uint32_t*, CallStatus* s) override {
    refuse(s);
  }
  void clientFunctionCall(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                          CallStatus* s) override {
    refuse(s);
  }
  void reservedOperation(CallStatus* s) override {
    refuse(s);
  }

  void setFifoProperty(uint32_t, uint32_t, int32_t, const void*, size_t, CallStatus* s) override {
    refuse(s);
  }
  void getFifoProperty(uint32_t, uint32_t, int32_t, void*, size_t, CallStatus* s) override {
    refuse(s);
  }
  void commitFifoConfiguration(uint32_t, CallStatus* s) override {
    refuse(s);
  }

  uint32_t getFpgaViState(CallStatus* s) override {
    return refuse<uint32_t>(s);
  }

// The list passes Parameters and Arguments in their own parentheses, and TREVO_UNPACK strips them
// so that the status can be added to each. The parameters carry names here, unlike those above;
// handing them to refuse counts as a use and avoids unused-parameter warnings.
#define TREVO_REFUSE_COMPOSITE_(operation, Parameters, Arguments)   \
  void operation(TREVO_UNPACK Parameters, CallStatus* s) override { \
    refuse(s, TREVO_UNPACK Arguments);                              \
  }
  TREVO_FOR_EACH_COMPOSITE_OPERATION(TREVO_REFUSE_COMPOSITE_)
#undef TREVO_REFUSE_COMPOSITE_

 protected:
  // Construction and destruction are left to derived classes. The destructor is not virtual, in
  // keeping with the interface, so an object must be deleted as its own concrete type, typically
  // from its release.
  RefusingFpgaSession() = default;
  ~RefusingFpgaSession() = default;

  // kStatusNotSupported unless s already holds an error; the zero value of T. The
  // arguments of the operation, if given, are ignored.
  template <typename T = void, typename... Ignored>
  static T refuse(CallStatus* s, const Ignored&...) {
    // Zero is success and positive codes are warnings, so both are replaced, while a negative code
    // from an earlier call stays: 0 becomes kStatusNotSupported, -5 remains -5. The status is
    // dereferenced unchecked and must not be null.
    if (s->code >= 0) s->code = kStatusNotSupported;
    // With the default T of void the return is compiled out; otherwise T{} gives 0, false or a
    // null pointer.
    if constexpr (!std::is_void_v<T>) return T{};
  }
};

}  // namespace trevo
