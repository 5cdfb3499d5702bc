// The operations of a session object by name, for fault injection and traces.
#pragma once

#include <cstddef>
#include <cstdint>

#include "trevodevenum/session_operation_info.h"

namespace kavrel_sim {

using Op = trevo::SessionOp;
// What an operation's resource argument is: the register or FIFO that faults may
// be injected for.
using Resource = trevo::SessionResource;
using OpInfo = trevo::SessionOperationInfo;

inline constexpr size_t kOpCount = trevo::kSessionOpCount;

// The name, resource kind, timeout and version of an operation.
inline const OpInfo& opInfo(Op op) {
  return trevo::sessionOperation(op);
}

}  // namespace kavrel_sim
