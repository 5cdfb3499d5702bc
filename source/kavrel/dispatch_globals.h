// The process-wide objects and the gate that creates them once, on first use.
#pragma once

#include <atomic>

#include "errors/call_status.h"
#include "kavrel/fpga_session_table_entry.h"
#include "kavrel/resource_registry.h"
#include "kavrel/session_table.h"
#include "trevodevenum/device_enumerator_proxy.h"
#include "trevodevenum/session_service_proxy.h"

namespace trevo {

using FpgaSessionTable = SessionTable<FpgaSessionTableEntry>;

// None of the four exists until initialisation has succeeded. They are published
// before the gate's done word is set, and read after it.
struct DispatchGlobals {
  std::atomic<SessionServiceProxy*> sessionService;
  std::atomic<ResourceRegistry*> registry;
  std::atomic<DeviceEnumeratorProxy*> deviceEnumerator;
  std::atomic<FpgaSessionTable*> table;
};

// Constant-initialised, so nothing runs at load; read inline by every call.
extern DispatchGlobals theDispatchGlobals;

inline DispatchGlobals& dispatchGlobals() {
  return theDispatchGlobals;
}

// Creates the process-wide objects unless they exist. Does nothing when status
// already holds an error; a failure is merged into status, and the next call
// tries again.
void passInitGate(oxerr::CallStatus& status);

// Raises the status of a gate that failed.
void passInitGateChecked();

// The session table, or none before the first successful initialisation.
inline FpgaSessionTable* sessionTable() {
  return dispatchGlobals().table.load(std::memory_order_acquire);
}
// Valid once the table exists.
inline ResourceRegistry& resourceRegistry() {
  return *dispatchGlobals().registry.load(std::memory_order_acquire);
}
inline const SessionServiceProxy& sessionService() {
  return *dispatchGlobals().sessionService.load(std::memory_order_acquire);
}

}  // namespace trevo
