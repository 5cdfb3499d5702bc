// The session object's operations as data: one record each, in the object's
// order, for code that handles operations by name or number (fault injection,
// recording and replay, the service double).
#pragma once

#include <cstddef>
#include <cstdint>

#include "trevodevenum/session_operations.h"

namespace trevo {

// Whether an operation reports into a call status, and who writes it.
enum class SessionReporting : uint8_t { Reports, Lifetime, Plain };
// What an operation's first argument names.
enum class SessionResource : uint8_t { None, Register, Fifo };

#define TREVO_SESSION_OP_ENUMERATOR_(name, ...) name,
enum class SessionOp : uint16_t {
  TREVO_FOR_EACH_SESSION_OPERATION(TREVO_SESSION_OP_ENUMERATOR_) kCount
};
#undef TREVO_SESSION_OP_ENUMERATOR_

inline constexpr size_t kSessionOpCount = static_cast<size_t>(SessionOp::kCount);

struct SessionOperationInfo {
  const char* name;
  SessionReporting reporting;
  int32_t version;  // the interface version that added it
  SessionResource resource;
  bool waits;    // it takes a timeout and may wait
  int32_t wire;  // its unary remote call, 0 for none
  // Whether it reports a status, so that it can fail.
  constexpr bool reports() const { return reporting != SessionReporting::Plain; }
};

#define TREVO_SESSION_OP_INFO_(name, Return, Parameters, Arguments, reporting, version, resource, \
                               waits, WIRE, wire)                                                 \
  {#name, SessionReporting::reporting, version, SessionResource::resource, waits, wire},
inline constexpr SessionOperationInfo kSessionOperations[] = {
    TREVO_FOR_EACH_SESSION_OPERATION(TREVO_SESSION_OP_INFO_)};
#undef TREVO_SESSION_OP_INFO_
static_assert(sizeof(kSessionOperations) / sizeof(kSessionOperations[0]) == kSessionOpCount);

constexpr const SessionOperationInfo& sessionOperation(SessionOp op) {
  return kSessionOperations[static_cast<size_t>(op)];
}

}  // namespace trevo
