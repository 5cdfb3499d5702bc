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
  if (result != 0) oxerr::raise(result);
  return handle;
}

void SessionServiceProxy::releaseSessionHandle(uint32_t handle) const {
  const int32_t result = trevosession_ReleaseSessionHandle(handle);
  if (result != 0) oxerr::raise(result);
}

}  // namespace trevo
