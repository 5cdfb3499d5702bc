// Proxy of the device-enumeration service.
//
// A proxy holds no data: making one initialises its service, and a proxy exists
// only once that has succeeded.
#pragma once

#include <cstdint>

#include "oxhtl/non_copyable.h"
#include "trevodevenum/services.h"

namespace trevo {

class DeviceEnumeratorProxy : oxhtl::NonCopyableT<void> {
 public:
  // Calls trevodevenum_initialize; a result other than 0 is raised.
  DeviceEnumeratorProxy();
  // Finalises the enumerator. Only a failed initialisation destroys the proxy.
  ~DeviceEnumeratorProxy();

  // The host's answer to selector 7: the number of entries per table block.
  static uint16_t queryTableBlockSize();
};

}  // namespace trevo
