// Bitfile and private queries, passed through to the session. The library looks at
// none of the data they carry; only the peer-to-peer endpoint names a FIFO, and
// only that one is translated on a resource-addressed handle.
#include "source/kavrel/entry_frame.h"

using trevo::CallStatus;
using trevo::checkedCall;
using trevo::SessionCall;
using trevo::sharedCall;

KAVREL_EXPORT KavrelStatus KavrelDll_GetPeerToPeerFifoEndpoint(KavrelSession session, uint32_t fifo,
                                                               uint32_t* endpoint) {
  if (endpoint == nullptr) return kStatusInvalidParameter;
  return sharedCall(
      session,
      [&](SessionCall& call) {
        const uint32_t f = call.resolveFifo(fifo);
        checkedCall([&](CallStatus* s) { call.session.getPeerToPeerFifoEndpoint(f, endpoint, s); });
      },
      [&](oxerr::Status) { *endpoint = 0; });
}

// The contents belong to the session object; the caller gets its pointer as is.
KAVREL_EXPORT KavrelStatus KavrelDll_GetBitfileContents(KavrelSession session,
                                                        const char** contents) {
  if (contents == nullptr) return kStatusInvalidParameter;
  return sharedCall(
      session,
      [&](SessionCall& call) {
        *contents = checkedCall([&](CallStatus* s) { return call.session.getBitfileContents(s); });
      },
      [&](oxerr::Status) { *contents = nullptr; });
}

KAVREL_EXPORT KavrelStatus KavrelDll_GetBitfileWithoutBitstream(KavrelSession session, void* first,
                                                                uint32_t* second) {
  if (first == nullptr || second == nullptr) return kStatusInvalidParameter;
  return sharedCall(
      session,
      [&](SessionCall& call) {
        checkedCall(
            [&](CallStatus* s) { call.session.getBitfileWithoutBitstream(first, second, s); });
      },
      [&](oxerr::Status) { *second = 0; });
}

KAVREL_EXPORT KavrelStatus KavrelDll_GetBitfileSignature(KavrelSession session, void* first,
                                                         void* second) {
  if (second == nullptr || first == nullptr) return kStatusInvalidParameter;
  return sharedCall(session, [&](SessionCall& call) {
    checkedCall([&](CallStatus* s) { call.session.getBitfileSignature(first, second, s); });
  });
}

// The private calls pass their values on untouched, also on a resource-addressed
// handle.
KAVREL_EXPORT KavrelStatus KavrelDll_FindRegisterPrivate(KavrelSession session, uintptr_t a,
                                                         uintptr_t b, uintptr_t c) {
  return sharedCall(session, [&](SessionCall& call) {
    checkedCall([&](CallStatus* s) { call.session.findRegisterPrivate(a, b, c, s); });
  });
}

KAVREL_EXPORT KavrelStatus KavrelDll_FindFifoPrivate(KavrelSession session, uintptr_t a,
                                                     uintptr_t b, uintptr_t c) {
  return sharedCall(session, [&](SessionCall& call) {
    checkedCall([&](CallStatus* s) { call.session.findFifoPrivate(a, b, c, s); });
  });
}

KAVREL_EXPORT KavrelStatus KavrelDll_ClientFunctionCall(KavrelSession session, uintptr_t a,
                                                        uintptr_t b, uintptr_t c, uintptr_t d,
                                                        uintptr_t e, uintptr_t f) {
  return sharedCall(session, [&](SessionCall& call) {
    checkedCall([&](CallStatus* s) { call.session.clientFunctionCall(a, b, c, d, e, f, s); });
  });
}
