// Proxy of the session-handle service.
//
// A proxy holds no data: making one initialises its service, and a proxy exists
// only once that has succeeded.
#pragma once

#include <cstdint>

#include "oxhtl/non_copyable.h"
#include "trevodevenum/services.h"

namespace trevo {

class SessionServiceProxy : oxhtl::NonCopyableT<void> {
 public:
  // Calls trevosession_initialize; a result other than 0 is raised.
  SessionServiceProxy();

  // A fresh handle; a result other than 0 is raised (a handle that came with a
  // warning is given back first).
  uint32_t getSessionHandle() const;
  // A result other than 0 is raised.
  void releaseSessionHandle(uint32_t handle) const;
};

}  // namespace trevo
