// libtrevosession.so: session handles, one set for every provider's sessions.
#include "router_api.h"
#include "trevodevenum/services.h"

extern "C" {

int32_t trevosession_initialize(void) {
  return 0;
}

int32_t trevosession_GetSessionHandle(uint32_t* handle) {
  return kavrel_providers::getSessionHandle(handle);
}

int32_t trevosession_ReleaseSessionHandle(uint32_t handle) {
  return kavrel_providers::releaseSessionHandle(handle);
}

}  // extern "C"
