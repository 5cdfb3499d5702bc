// libtrevosession.so of the simulated target: session handles.
#include "service_api.h"
#include "trevodevenum/services.h"

extern "C" {

int32_t trevosession_initialize(void) {
  return kavrel_sim::service::initializeHandles();
}

int32_t trevosession_GetSessionHandle(uint32_t* handle) {
  return kavrel_sim::service::getSessionHandle(handle);
}

int32_t trevosession_ReleaseSessionHandle(uint32_t handle) {
  return kavrel_sim::service::releaseSessionHandle(handle);
}

}  // extern "C"
