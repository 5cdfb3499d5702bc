// Turns whatever exception escaped a protected region into a status.
#pragma once

#include "errors/call_status.h"

namespace trevo {

// Must be called from inside a catch handler: rethrows the exception in flight and
// merges the code its type stands for into the running status. An error
// exception contributes its own code; one whose code is 0 or a warning gives
// kStatusInternalError.
void mergeCaughtException(oxerr::CallStatus& status) noexcept;

}  // namespace trevo
