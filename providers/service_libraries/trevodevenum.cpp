// libtrevodevenum.so: the router's enumerator, which hands each resource name to
// the provider its route names.
#include "router_api.h"
#include "trevodevenum/services.h"

extern "C" {

int32_t trevodevenum_initialize(void) {
  return 0;
}

int32_t trevodevenum_getHost(int32_t reserved, trevo::IHost** host) {
  return kavrel_providers::getHost(reserved, host);
}

int32_t trevodevenum_getFpgaSession(const char* resource, int32_t, trevo::IFpgaSession** session) {
  return kavrel_providers::openSession(resource, false, 0, session);
}

int32_t trevodevenum_finalize(void) {
  return 0;
}

}  // extern "C"
