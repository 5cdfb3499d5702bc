// Stale handles: what a caller still holds after its session's slot was freed
// and taken again.
#pragma once

#include <cstdint>

#include "trevodevenum/session_handle.h"

namespace kavrel_test {

// The handle's slot with another tag (never 0), the flag bits kept.
constexpr uint32_t staleHandleOf(uint32_t handle) {
  return (handle & ~trevo::kHandleTagMask) | (trevo::handleTag(handle) % trevo::kHandleTagMask + 1);
}

}  // namespace kavrel_test
