// The one frame every exported function runs in.
//
// An export makes its cheap pointer tests itself and returns at once; everything
// after that runs here: the session-table test, a running status, a protected
// region in which the session is looked up and used and every failure travels as
// an exception, the handler ladder that turns what escaped into a status, and the
// family's clearing of outputs on failure. No exception leaves a frame.
#pragma once

#include <cstdint>
#include <utility>

#include "errors/call_status.h"
#include "errors/exception.h"
#include "kavrel/dispatch_globals.h"
#include "kavrel/handler_ladder.h"

// Marks the definition of an exported function: the public header's KAVREL_API,
// which exports it from the shared library (Kavrel.dll: with Kavrel.def).
#define KAVREL_EXPORT extern "C" KAVREL_API

namespace trevo {

// A call on an open session: what an operation inside the frame works with.
struct SessionCall {
  FpgaSessionTableEntry& entry;
  FpgaSessionWrapper& wrapper;  // operations that later interface versions added
  IFpgaSession& session;        // base operations
  uint32_t handle;
  oxerr::CallStatus& status;  // the running status, for codes a family adds

  struct RegisterAddress {
    uint32_t offset;
    bool flag;
  };

  // A register argument: translated through the session's resources on a
  // resource-flagged handle, else offset in bits 0-30 and flag in bit 31.
  RegisterAddress resolveRegister(uint32_t argument) const {
    if (isResourceAddressed(handle)) return translated(argument);
    return RegisterAddress{argument & 0x7FFFFFFFu, (argument >> 31) != 0};
  }

  // A FIFO argument: translated on a resource-flagged handle, else unchanged.
  uint32_t resolveFifo(uint32_t fifo) const {
    if (isResourceAddressed(handle)) return translated(fifo).offset;
    return fifo;
  }

  // The translation through the session's resources, out of line, so that plain
  // handles do not keep its registers busy.
  __attribute__((noinline)) RegisterAddress translated(uint32_t argument) const {
    const Translation t = entry.resources().translate(resourceRegistry(), argument);
    return RegisterAddress{t.value, t.flag};
  }

  // Merges a code the family adds (a warning or a timeout taken from an out flag).
  void merge(oxerr::Status code) const { OXERR_MERGE(status, code); }
};

// Clearing rule of families that write nothing on failure.
struct KeepOutputs {
  void operator()(oxerr::Status) const {}
};

// The protected region: body(status) runs with a fresh running status; whatever
// escapes is merged by the handler ladder; on an error, clear(code) runs.
template <typename Body, typename Clear = KeepOutputs>
oxerr::Status runProtected(Body&& body, Clear&& clear = {}) noexcept {
  oxerr::CallStatus status = oxerr::makeShortStatus();
  try {
    body(status);
  } catch (...) {
    status.code = mergeCaughtException(status.code);
  }
  if (oxerr::isError(status.code)) clear(status.code);
  return status.code;
}

// Makes a SessionCall for an entry the caller already uses; a session whose object is not
// installed (an open still in progress) or no longer is refused as invalid.
template <typename Op>
void callOnEntry(FpgaSessionTableEntry& entry, uint32_t handle, oxerr::CallStatus& status,
                 Op&& op) {
  FpgaSessionWrapper* wrapper = entry.wrapper();
  if (wrapper == nullptr) oxerr::raise(kStatusInvalidSession);
  // The entry holds the object the wrapper wraps (it is stored before the
  // wrapper is published); reading it there saves a load that waits for the
  // wrapper's.
  SessionCall call{entry, *wrapper, *entry.session(), handle, status};
  op(call);
}

// The frame of a call under shared use of an open session.
template <typename Op, typename Clear = KeepOutputs>
oxerr::Status sharedCall(uint32_t handle, Op&& op, Clear&& clear = {}) noexcept {
  const FpgaSessionTable* table = sessionTable();
  if (table == nullptr) return kStatusInvalidSession;
  return runProtected(
      [&](oxerr::CallStatus& status) {
        FpgaSessionTableEntry& entry = table->acquireEntry(handle);
        SharedUse use(entry);
        callOnEntry(entry, handle, status, op);
      },
      std::forward<Clear>(clear));
}

// The frame of a call under exclusive use of an open session.
template <typename Op, typename Clear = KeepOutputs>
oxerr::Status exclusiveCall(uint32_t handle, Op&& op, Clear&& clear = {}) noexcept {
  const FpgaSessionTable* table = sessionTable();
  if (table == nullptr) return kStatusInvalidSession;
  return runProtected(
      [&](oxerr::CallStatus& status) {
        ExclusiveUse<FpgaSessionTable, FpgaSessionTableEntry> use(*table, handle);
        callOnEntry(use.entry(), handle, status, op);
      },
      std::forward<Clear>(clear));
}

// A checked call of a session operation: op(CallStatus*) gets a fresh status, and
// an error reported there is raised.
using oxerr::checkedCall;

}  // namespace trevo
