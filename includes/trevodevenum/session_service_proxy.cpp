#include "trevodevenum/session_service_proxy.h"

#include "errors/exception.h"

namespace trevo {

SessionServiceProxy::SessionServiceProxy() {
  const int32_t result = trevosession_initialize();
  if (result != 0) oxerr::raise(result);
}

uint32_t SessionServiceProxy::getSessionHandle() const {
  uint32_t handle = 0;
  const int32_t result = trevosession_GetSessionHandle(&handle);
  if (result != 0) {
    // Only a clean result makes the handle ours to use; one handed out with a
    // warning would otherwise never be given back.
    if (result > 0 && handle != 0) trevosession_ReleaseSessionHandle(handle);
    oxerr::raise(result);
  }
  return handle;
}

void SessionServiceProxy::releaseSessionHandle(uint32_t handle) const {
  const int32_t result = trevosession_ReleaseSessionHandle(handle);
  if (result != 0) oxerr::raise(result);
}

}  // namespace trevo
