// Interrupts: reserve and give back a context, wait for and acknowledge
// interrupts. The library keeps no interrupt state: the context it hands out is
// always the value 1, and a context passed back is never read.
#include "source/kavrel/entry_frame.h"

using trevo::CallStatus;
using trevo::checkedCall;
using trevo::SessionCall;
using trevo::sharedCall;

namespace {

// The context value a reserved context is represented by.
KavrelIrqContext const kReservedContext = reinterpret_cast<KavrelIrqContext>(uintptr_t{1});

}  // namespace

KAVREL_EXPORT KavrelStatus KavrelDll_ReserveIrqContext(KavrelSession session,
                                                       KavrelIrqContext* context) {
  return sharedCall(session, [&](SessionCall& call) {
    checkedCall([&](CallStatus* s) { call.session.reserveIrqContext(s); });
    if (context != nullptr) *context = kReservedContext;
  });
}

KAVREL_EXPORT KavrelStatus KavrelDll_UnreserveIrqContext(KavrelSession session,
                                                         KavrelIrqContext /*context*/) {
  return sharedCall(session, [&](SessionCall& call) {
    checkedCall([&](CallStatus* s) { call.session.unreserveIrqContext(s); });
  });
}

KAVREL_EXPORT KavrelStatus KavrelDll_WaitOnIrqs(KavrelSession session, KavrelIrqContext /*context*/,
                                                uint32_t irqs, uint32_t timeout,
                                                uint32_t* irqsAsserted, KavrelBool* timedOut) {
  if (irqsAsserted == nullptr && timedOut == nullptr) return kStatusInvalidParameter;
  bool localTimedOut = false;
  // The outputs are written after every wait that reached the session, and hold
  // zeros when it failed.
  auto writeOutputs = [&](uint32_t asserted, bool flag) {
    if (timedOut != nullptr) *timedOut = flag ? 1 : 0;
    if (irqsAsserted != nullptr) *irqsAsserted = asserted;
  };
  CallStatus status = oxerr::makeShortStatus();
  status.code = sharedCall(
      session,
      [&](SessionCall& call) {
        const uint32_t asserted = checkedCall([&](CallStatus* s) {
          return call.session.waitOnIrqs(irqs, timeout, &localTimedOut, s);
        });
        writeOutputs(asserted, localTimedOut);
      },
      [&](oxerr::Status) { writeOutputs(0, false); });
  // Only shows when the wait reported nothing else.
  if (localTimedOut) OXERR_MERGE(status, kStatusIrqTimeout);
  return status.code;
}

KAVREL_EXPORT KavrelStatus KavrelDll_AcknowledgeIrqs(KavrelSession session, uint32_t irqs) {
  return sharedCall(session, [&](SessionCall& call) {
    checkedCall([&](CallStatus* s) { call.session.acknowledgeIrqs(irqs, s); });
  });
}
