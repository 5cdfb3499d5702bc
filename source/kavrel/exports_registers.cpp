// Register access: scalar and array reads and writes for every element type.
#include "source/kavrel/entry_frame.h"

using trevo::CallStatus;
using trevo::checkedCall;
using trevo::SessionCall;
using trevo::sharedCall;

// Generates the register exports of one element type: a scalar read and write and an array read
// and write. Each export runs in sharedCall and has resolveRegister split the caller's indicator
// or control number into an offset and a flag, which then go to the session operation whose name
// carries the same type suffix. Pointer arguments are tested for null before the session is looked
// up, so a null pointer is reported even when the handle is bad too. A scalar read stores its
// value only after checkedCall returns, so a failed read leaves the caller's variable as it was.
#define KAVREL_DEFINE_REGISTER_FUNCTIONS_(Name, CType)                                             \
  KAVREL_EXPORT KavrelStatus KavrelDll_Read##Name(KavrelSession session, uint32_t indicator,       \
                                                  CType* value) {                                  \
    if (value == nullptr) return kStatusInvalidParameter;                                          \
    return sharedCall(session, [&](SessionCall& call) {                                            \
      const SessionCall::RegisterAddress r = call.resolveRegister(indicator);                      \
      *value = checkedCall(                                                                        \
          [&](CallStatus* s) { return call.session.read##Name(r.offset, r.flag, s); });            \
    });                                                                                            \
  }                                                                                                \
  KAVREL_EXPORT KavrelStatus KavrelDll_Write##Name(KavrelSession session, uint32_t control,        \
                                                   CType value) {                                  \
    return sharedCall(session, [&](SessionCall& call) {                                            \
      const SessionCall::RegisterAddress r = call.resolveRegister(control);                        \
      checkedCall([&](CallStatus* s) { call.session.write##Name(r.offset, value, r.flag, s); });   \
    });                                                                                            \
  }                                                                                                \
  KAVREL_EXPORT KavrelStatus KavrelDll_ReadArray##Name(KavrelSession session, uint32_t indicator,  \
                                                       CType* array, size_t size) {                \
    if (array == nullptr) return kStatusInvalidParameter;                                          \
    return sharedCall(session, [&](SessionCall& call) {                                            \
      const SessionCall::RegisterAddress r = call.resolveRegister(indicator);                      \
      checkedCall(                                                                                 \
          [&](CallStatus* s) { call.session.readArray##Name(r.offset, array, size, r.flag, s); }); \
    });                                                                                            \
  }                                                                                                \
  KAVREL_EXPORT KavrelStatus KavrelDll_WriteArray##Name(KavrelSession session, uint32_t control,   \
                                                        const CType* array, size_t size) {         \
    if (array == nullptr) return kStatusInvalidParameter;                                          \
    return sharedCall(session, [&](SessionCall& call) {                                            \
      const SessionCall::RegisterAddress r = call.resolveRegister(control);                        \
      checkedCall([&](CallStatus* s) {                                                             \
        call.session.writeArray##Name(r.offset, array, size, r.flag, s);                           \
      });                                                                                          \
    });                                                                                            \
  }

// Each entry in the list supplies a name and a C type: an entry (X, T) produces KavrelDll_ReadX,
// KavrelDll_WriteX, KavrelDll_ReadArrayX and KavrelDll_WriteArrayX, with T as the element type.
// The session must therefore offer readX, writeX, readArrayX and writeArrayX. The same list also
// drives the FIFO data exports, so a new entry needs the matching FIFO read, write and acquire
// operations as well. Array sizes are handed on unchanged as element counts of type size_t, and
// zero is not treated specially here.
KAVREL_FOR_EACH_ELEMENT_TYPE(KAVREL_DEFINE_REGISTER_FUNCTIONS_)
