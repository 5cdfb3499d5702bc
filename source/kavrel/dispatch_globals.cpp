#include "kavrel/dispatch_globals.h"

#include <memory>
#include <new>

#include "errors/exception.h"
#include "kavrel/handler_ladder.h"
#include "oxapal/quarks/synchronization.h"

namespace trevo {

DispatchGlobals theDispatchGlobals{};

namespace {

struct InitOnce {
  std::atomic<int32_t> done{0};
  std::atomic<int32_t> busy{0};
} gate;

// The service proxies hold no data and, once published, are never destroyed (no
// service is called at unload). They are built in the library's own storage, so
// that unloading the library leaves nothing of them behind on the heap.
template <typename Proxy>
struct ProxyStorage {
  alignas(Proxy) unsigned char bytes[sizeof(Proxy)];
};
ProxyStorage<DeviceEnumeratorProxy> enumeratorStorage;
ProxyStorage<SessionServiceProxy> sessionServiceStorage;

// Destroys a proxy of a failed initialisation in place.
struct DestroyProxy {
  template <typename Proxy>
  void operator()(Proxy* p) const {
    p->~Proxy();
  }
};
template <typename Proxy>
using ProxyHolder = std::unique_ptr<Proxy, DestroyProxy>;

template <typename Proxy>
ProxyHolder<Proxy> makeProxy(ProxyStorage<Proxy>& storage) {
  return ProxyHolder<Proxy>(new (storage.bytes) Proxy());
}

void initialise() {
  auto registry = std::make_unique<ResourceRegistry>();
  auto enumerator = makeProxy(enumeratorStorage);
  const uint16_t blockSize = DeviceEnumeratorProxy::queryTableBlockSize();
  auto table = std::make_unique<FpgaSessionTable>(blockSize);
  auto sessions = makeProxy(sessionServiceStorage);

  theDispatchGlobals.sessionService.store(sessions.release(), std::memory_order_release);
  theDispatchGlobals.registry.store(registry.release(), std::memory_order_release);
  theDispatchGlobals.deviceEnumerator.store(enumerator.release(), std::memory_order_release);
  theDispatchGlobals.table.store(table.release(), std::memory_order_release);
}

// Runs when the library is unloaded (or the process ends). The service proxies
// stay: no service is called at unload, and open sessions are not closed.
__attribute__((destructor)) void teardownAtUnload() {
  if (oxapal::atomicCompareExchange(gate.done, 0, 1) != 1) return;
  delete theDispatchGlobals.table.exchange(nullptr, std::memory_order_acq_rel);
  delete theDispatchGlobals.registry.exchange(nullptr, std::memory_order_acq_rel);
}

}  // namespace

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
