#include "source/kavrel/dispatch_globals.h"

#include <memory>

#include "errors/exception.h"
#include "oxapal/quarks/synchronization.h"
#include "source/kavrel/handler_ladder.h"

namespace trevo {
namespace {

// Constant-initialised, so nothing runs at load.
DispatchGlobals globals{};

struct InitOnce {
  std::atomic<int32_t> done{0};
  std::atomic<int32_t> busy{0};
} gate;

void initialise() {
  auto registry = std::make_unique<ResourceRegistry>();
  auto enumerator = std::make_unique<DeviceEnumeratorProxy>();
  const uint16_t blockSize = DeviceEnumeratorProxy::queryTableBlockSize();
  auto table = std::make_unique<FpgaSessionTable>(blockSize);
  auto sessions = std::make_unique<SessionServiceProxy>();

  globals.sessionService.store(sessions.release(), std::memory_order_release);
  globals.registry.store(registry.release(), std::memory_order_release);
  globals.deviceEnumerator.store(enumerator.release(), std::memory_order_release);
  globals.table.store(table.release(), std::memory_order_release);
}

// Runs when the library is unloaded (or the process ends). The service proxies
// stay: no service is called at unload, and open sessions are not closed.
__attribute__((destructor)) void teardownAtUnload() {
  if (oxapal::atomicCompareExchange(gate.done, 0, 1) != 1) return;
  delete globals.table.exchange(nullptr, std::memory_order_acq_rel);
  delete globals.registry.exchange(nullptr, std::memory_order_acq_rel);
}

}  // namespace

DispatchGlobals& dispatchGlobals() {
  return globals;
}

void passInitGate(oxerr::CallStatus& status) {
  if (oxerr::isError(status.code)) return;
  if (oxapal::atomicCompareExchange(gate.done, 1, 1) == 1) return;
  while (oxapal::atomicCompareExchange(gate.busy, 1, 0) != 0) oxapal::sleepOneMillisecond();
  if (gate.done.load(std::memory_order_acquire) == 0) {
    try {
      initialise();
    } catch (...) {
      mergeCaughtException(status);
    }
    if (!oxerr::isError(status.code)) oxapal::atomicExchange(gate.done, 1);
  }
  oxapal::atomicExchange(gate.busy, 0);
}

void passInitGateChecked() {
  oxerr::checkedCall([](oxerr::CallStatus* s) { passInitGate(*s); });
}

}  // namespace trevo
