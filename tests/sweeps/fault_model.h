// The faults a sweep or a fuzz target makes the service double report, and
// what the library must turn each into.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kavrel/kavrel.h"
#include "support/fake_services.h"
#include "trevodevenum/session_operation_info.h"

namespace kavrel_sweeps {

using kavrel_test::Reply;
using kavrel_test::Throw;

// The returned and the thrown code differ by one, so a status that comes back from an export shows
// which of the two paths carried it.
constexpr int32_t kServiceError = -61499;   // an error code of the service
constexpr int32_t kThrownError = -61498;    // the code of a thrown error exception
// Positive, unlike the two errors above. No expected status equals it: expectedCode turns a
// warning that counts into kStatusInternalError, and effective drops the others.
constexpr int32_t kServiceWarning = 61497;  // a warning of the service

// One fault for each rung of the library's handler ladder, and plain codes.
enum class Fault {
  // The enumerators count up from 0 because faultName uses them as indexes, so a new one must go
  // in the same place in kNames.
  kCode,
  kWarning,
  kErrorException,
  kBadAlloc,
  kInvalidArgument,
  kBadCast,
  kSystemError,
  kRuntimeError,
  kNonStd,
};
// The sweeps loop over this array, not over the enum. A fault left out here is never run, and
// nothing reports it.
constexpr Fault kFaults[] = {Fault::kCode,        Fault::kWarning,         Fault::kErrorException,
                             Fault::kBadAlloc,    Fault::kInvalidArgument, Fault::kBadCast,
                             Fault::kSystemError, Fault::kRuntimeError,    Fault::kNonStd};

// The cast value picks the text, so kRuntimeError, the eighth enumerator, reads element 7,
// "runtime_error". A fault with no entry in kNames would index past the end.
inline const char* faultName(Fault f) {
  static const char* const kNames[] = {"error code",   "warning",          "error exception",
                                       "bad_alloc",    "invalid_argument", "bad_cast",
                                       "system_error", "runtime_error",    "non-std throw"};
  return kNames[static_cast<int>(f)];
}

// Every operation of the services, by the double's names: the C functions, the
// host's and traditional session's, then the session object's.
inline std::vector<std::string> allOperations() {
  std::vector<std::string> ops = {"trevosession_initialize",
                                  "trevosession_GetSessionHandle",
                                  "trevosession_ReleaseSessionHandle",
                                  "trevodevenum_initialize",
                                  "trevodevenum_getHost",
                                  "trevodevenum_getFpgaSession",
                                  "trevodevenum_finalize",
                                  "TrevoSrv_open_IFpgaSession",
                                  "TrevoSrv_populate_traditionalSession",
                                  "TrevoSrv_unpopulate_traditionalSession",
                                  "IHost::query",
                                  "IHost::release",
                                  "ITraditionalSession::release"};
  for (const trevo::SessionOperationInfo& op : trevo::kSessionOperations) ops.push_back(op.name);
  return ops;
}

// Searching backwards from position 0 can match only at the start, so this is a prefix test. It is
// case-sensitive, which is why both spellings are tried.
inline bool isCFunction(const std::string& op) {
  return op.rfind("trevo", 0) == 0 || op.rfind("TrevoSrv_", 0) == 0;
}

// Operations that report no status and, by the service's contract, cannot fail.
inline bool cannotFail(const std::string& op) {
  if (op == "IHost::release" || op == "ITraditionalSession::release") return true;
  for (const trevo::SessionOperationInfo& info : trevo::kSessionOperations) {
    if (op == info.name) return !info.reports();
  }
  return false;
}

// Whether the fault can be scripted for the operation: C functions return
// codes and never throw.
inline bool applies(Fault f, const std::string& op) {
  // Comes first so that even a plain error code is refused for these operations.
  if (cannotFail(op)) return false;
  if (f == Fault::kCode || f == Fault::kWarning) return true;
  return !isCFunction(op);
}

// Whether the fault changes what the export returns.
inline bool effective(Fault f, const std::string& op) {
  // Callers also ask about later operations of a trace, which the fault may not fit; those count
  // as having no effect.
  if (!applies(f, op)) return false;
  switch (f) {
    case Fault::kCode:
      // The result of these is not looked at.
      return op != "TrevoSrv_unpopulate_traditionalSession" && op != "trevodevenum_finalize";
    // For example, a warning from trevodevenum_getHost onwards passes that call and IHost::query
    // without effect, then fails trevosession_initialize. Met once at trevodevenum_getHost, it
    // leaves the result as it was without faults.
    case Fault::kWarning:
      // Anything but 0 fails these; warnings of every other operation are dropped.
      return op == "trevosession_initialize" || op == "trevodevenum_initialize" ||
             op == "trevosession_GetSessionHandle" || op == "trevosession_ReleaseSessionHandle";
    // What remains are the thrown faults, and applies has already limited them to operations that
    // can throw.
    default:
      return true;
  }
}

// Only meaningful where effective is true. The two faults that carry a code come back with that
// same code; the others map to a fixed library status.
inline KavrelStatus expectedCode(Fault f) {
  switch (f) {
    case Fault::kCode:
      return kServiceError;
    case Fault::kWarning:
      return kStatusInternalError;
    case Fault::kErrorException:
      return kThrownError;
    case Fault::kBadAlloc:
      return kStatusOutOfMemory;
    case Fault::kInvalidArgument:
      return kStatusInvalidParameter;
    case Fault::kBadCast:
      return kStatusTypeMismatch;
    case Fault::kSystemError:
      return kStatusSystemError;
    // These two share a status, so the returned code alone cannot tell them apart; the fault name
    // in the failure message does.
    case Fault::kRuntimeError:
    case Fault::kNonStd:
      return kStatusInternalError;
  }
  // Reached only by a value outside the enum. With no default case, a compiler that checks
  // switches can point out a missing enumerator.
  return 0;
}

// The counterpart of expectedCode: what is scripted here must lead to the status given there, so
// the two switches change together.
inline Reply faultReply(Fault f) {
  switch (f) {
    case Fault::kCode:
      return Reply().status(kServiceError);
    case Fault::kWarning:
      return Reply().status(kServiceWarning);
    case Fault::kErrorException:
      // The only throw that is given a code, which expectedCode then expects back unchanged.
      return Reply().throws(Throw::kError, kThrownError);
    case Fault::kBadAlloc:
      return Reply().throws(Throw::kBadAlloc);
    case Fault::kInvalidArgument:
      return Reply().throws(Throw::kInvalidArgument);
    case Fault::kBadCast:
      return Reply().throws(Throw::kBadCast);
    case Fault::kSystemError:
      return Reply().throws(Throw::kSystemError);
    case Fault::kRuntimeError:
      return Reply().throws(Throw::kRuntimeError);
    case Fault::kNonStd:
      return Reply().throws(Throw::kNonStd);
  }
  // A plain Reply is also what the sweep scripts for an operation that should behave normally, so
  // an unknown value injects no fault.
  return Reply();
}

}  // namespace kavrel_sweeps
