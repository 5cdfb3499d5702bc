// libtrevodevenum.so of the simulated target: targets by resource name.
#include "service_api.h"
#include "trevodevenum/services.h"

extern "C" {

// Exports the enumerator's functions under unmangled C names, from initialization through host and
// session lookup to finalization. Each one passes its arguments unchanged to kavrel_sim::service
// and returns that result, keeping no state here.
int32_t trevodevenum_initialize(void) {
  return kavrel_sim::service::initializeEnumerator();
}

int32_t trevodevenum_getHost(int32_t reserved, trevo::IHost** host) {
  return kavrel_sim::service::getHost(reserved, host);
}

int32_t trevodevenum_getFpgaSession(const char* resource, int32_t reserved,
                                    trevo::IFpgaSession** session) {
  return kavrel_sim::service::enumeratorSession(resource, reserved, session);
}

int32_t trevodevenum_finalize(void) {
  return kavrel_sim::service::finalizeEnumerator();
}

}  // extern "C"
