/*
 * Turns results of the enumerator's C functions into raised errors: initialisation must yield
 * exactly 0, while getHost may also yield a positive result.
 */
#include "trevodevenum/device_enumerator_proxy.h"

#include "errors/exception.h"

namespace trevo {

DeviceEnumeratorProxy::DeviceEnumeratorProxy() {
  const int32_t result = trevodevenum_initialize();
  if (result != 0) oxerr::raise(result);
}

DeviceEnumeratorProxy::~DeviceEnumeratorProxy() {
  trevodevenum_finalize();
}

uint16_t DeviceEnumeratorProxy::queryTableBlockSize() {
  IHost* host = nullptr;
  const int32_t result = trevodevenum_getHost(0, &host);
  if (result < 0) oxerr::raise(result);
  if (host == nullptr) oxerr::raise(kStatusInternalError);
  // Built only after the null check, so its destructor has a host to release, whether the query
  // returns or throws.
  struct Release {
    IHost* host;
    ~Release() { host->release(); }
  } release{host};
  return oxerr::checkedCall(
      [&](CallStatus* s) { return host->query(kHostQueryTableBlockSize, s); });
}

}  // namespace trevo
