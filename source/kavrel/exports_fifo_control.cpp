// FIFO configuration and control: depth, properties, commit, start and stop.
// Properties and commit exist from interface version 1 on and go through the
// session's version wrapper; the others are base operations.
#include "source/kavrel/entry_frame.h"

using trevo::CallStatus;
using trevo::checkedCall;
using trevo::SessionCall;
using trevo::sharedCall;

// Turns the C entry points for FIFO setup into operations on an open session. The work runs inside
// sharedCall, which takes the session handle, supplies the SessionCall and yields the status the
// export returns. The body first maps the caller's FIFO number through resolveFifo, then either
// lets checkedCall pass a CallStatus to a session operation or calls the version wrapper directly.
// Where an export has an output to reset on failure, a second callable given to sharedCall does
// it.
KAVREL_EXPORT KavrelStatus KavrelDll_ConfigureFifo2(KavrelSession session, uint32_t fifo,
                                                    size_t requestedDepth, size_t* actualDepth) {
  return sharedCall(
      session,
      [&](SessionCall& call) {
        const uint32_t f = call.resolveFifo(fifo);
        size_t depth = 0;
        checkedCall(
            [&](CallStatus* s) { call.session.configureFifo(f, requestedDepth, &depth, s); });
        // The depth is collected in a local and copied out only after checkedCall has returned, so
        // a failed call never exposes a half-made value. A null actualDepth means the caller does
        // not want it.
        if (actualDepth != nullptr) *actualDepth = depth;
      },
      [&](oxerr::Status) {
        if (actualDepth != nullptr) *actualDepth = 0;
      });
}

KAVREL_EXPORT KavrelStatus KavrelDll_ConfigureFifo(KavrelSession session, uint32_t fifo,
                                                   size_t requestedDepth) {
  // The null pointer switches off both output writes in ConfigureFifo2, so the two exports share
  // one path and return the same status.
  return KavrelDll_ConfigureFifo2(session, fifo, requestedDepth, nullptr);
}

KAVREL_EXPORT KavrelStatus KavrelDll_StartFifo(KavrelSession session, uint32_t fifo) {
  return sharedCall(session, [&](SessionCall& call) {
    const uint32_t f = call.resolveFifo(fifo);
    checkedCall([&](CallStatus* s) { call.session.startFifo(f, s); });
  });
}

KAVREL_EXPORT KavrelStatus KavrelDll_StopFifo(KavrelSession session, uint32_t fifo) {
  return sharedCall(session, [&](SessionCall& call) {
    const uint32_t f = call.resolveFifo(fifo);
    checkedCall([&](CallStatus* s) { call.session.stopFifo(f, s); });
  });
}

KAVREL_EXPORT KavrelStatus KavrelDll_CommitFifoConfiguration(KavrelSession session, uint32_t fifo) {
  return sharedCall(session, [&](SessionCall& call) {
    call.wrapper.commitFifoConfiguration(call.resolveFifo(fifo));
  });
}

// The value travels as an untyped pointer with its type code and size; a set
// passes the address of the export's own copy of the value.
#define KAVREL_DEFINE_FIFO_PROPERTY_FUNCTIONS_(Suffix, CType, code)                                \
  KAVREL_EXPORT KavrelStatus KavrelDll_GetFifoProperty##Suffix(                                    \
      KavrelSession session, uint32_t fifo, uint32_t property, CType* value) {                     \
    if (value == nullptr) return kStatusInvalidParameter;                                          \
    return sharedCall(session, [&](SessionCall& call) {                                            \
      call.wrapper.getFifoProperty(call.resolveFifo(fifo), property, code, value, sizeof(CType));  \
    });                                                                                            \
  }                                                                                                \
  KAVREL_EXPORT KavrelStatus KavrelDll_SetFifoProperty##Suffix(                                    \
      KavrelSession session, uint32_t fifo, uint32_t property, CType value) {                      \
    return sharedCall(session, [&](SessionCall& call) {                                            \
      call.wrapper.setFifoProperty(call.resolveFifo(fifo), property, code, &value, sizeof(CType)); \
    });                                                                                            \
  }

// Expands to one getter and one setter per listed type, with sizeof(CType) keeping the passed size
// in step with the value's type. The getter refuses a null pointer before the session is touched.
// The setter's &value points at its own parameter, so it is valid only until the export returns.
KAVREL_FOR_EACH_FIFO_PROPERTY_TYPE(KAVREL_DEFINE_FIFO_PROPERTY_FUNCTIONS_)
