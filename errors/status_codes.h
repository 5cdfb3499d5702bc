// Status values and the one rule by which a new code is combined with a held one.
#pragma once

#include <cstdint>

#include "kavrel/kavrel.h"  // the table of the library's own codes

namespace oxerr {

using Status = int32_t;

// The component name stored with every code the library sets.
inline constexpr const char kComponent[] = "Kavrel";

constexpr bool isError(Status s) {
  return s < 0;
}

// The merge rule: the first error sticks, an error replaces a warning, a later
// warning never replaces an earlier one, and 0 changes nothing.
constexpr bool takesCode(Status held, Status incoming) {
  return (held == 0 && incoming != 0) || (held > 0 && incoming < 0);
}

}  // namespace oxerr
