// Turns whatever exception escaped a protected region into a status.
#pragma once

#include "errors/call_status.h"

namespace trevo {

// Must be called from inside a catch handler: rethrows the exception in flight and
// merges the code its type stands for into the running status. An error
// exception contributes its own code; one whose code is 0 or a warning gives
// kStatusInternalError.
void mergeCaughtException(oxerr::CallStatus& status) noexcept;

// The same for a short running status that holds the code held: returns the code
// it holds afterwards. A frame that uses it never hands out its running status's
// address, so the compiler can keep the status in a register on the way without
// failure.
oxerr::Status mergeCaughtException(oxerr::Status held) noexcept;

}  // namespace trevo
