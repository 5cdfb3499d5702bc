// The built-in models, written against the plugin interface like any user model:
// they find their registers, FIFOs and interrupts by name in their configuration
// (their entry of the bitfile, checked when the bitfile was read) and act through
// the host functions. Only irqOnWrite with a delay or period keeps state that
// changes, under its own lock.
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

#include "model.h"

namespace kavrel_sim {
namespace {

// Looks up the FIFO, register or interrupt that a member of the configuration names.
int32_t fifoNamed(const KavrelSimHost* host, KavrelSimPort* port, const char* key,
                  uint32_t* number) {
  const char* name = nullptr;
  KavrelSimFifoInfo info;
  if (int32_t code = host->configString(port, key, &name)) return code;
  if (int32_t code = host->findFifo(port, name, &info)) return code;
  *number = info.number;
  return 0;
}

int32_t registerNamed(const KavrelSimHost* host, KavrelSimPort* port, const char* key,
                      KavrelSimRegisterInfo* info) {
  const char* name = nullptr;
  if (int32_t code = host->configString(port, key, &name)) return code;
  return host->findRegister(port, name, info);
}

// Hands out a new model holding state, or kSimStatusOutOfMemory.
template <typename T>
int32_t giveModel(const T& state, void** model) {
  auto* m = new (std::nothrow) T(state);
  if (m == nullptr) return kSimStatusOutOfMemory;
  *model = m;
  return 0;
}

template <typename T>
void destroyModel(void* model) {
  delete static_cast<T*>(model);
}

// -- loopback: every element written to one host-to-target FIFO comes back, in
// order, from one target-to-host FIFO, as far as the latter has room, while the
// image runs.

struct Loopback {
  const KavrelSimHost* host;
  KavrelSimPort* port;
  uint32_t from;
  uint32_t to;

  void pump() const {
    size_t moved = 0;
    if (host->running(port)) host->moveElements(port, from, to, &moved);
  }
};

const KavrelSimModel kLoopback = {
    sizeof(KavrelSimModel), KAVREL_SIM_PLUGIN_VERSION, "loopback",
    // create
    [](const KavrelSimHost* host, KavrelSimPort* port, void** model) -> int32_t {
      uint32_t from = 0, to = 0;
      if (int32_t code = fifoNamed(host, port, "from", &from)) return code;
      if (int32_t code = fifoNamed(host, port, "to", &to)) return code;
      return giveModel(Loopback{host, port, from, to}, model);
    },
    // destroy
    destroyModel<Loopback>,
    // event
    [](void* model, KavrelSimEvent event) {
      if (event == kSimEventRun) static_cast<Loopback*>(model)->pump();
    },
    nullptr,  // registerWritten
    nullptr,  // indicatorRead
    // fifoData
    [](void* model, uint32_t fifo, size_t) {
      auto* l = static_cast<Loopback*>(model);
      if (fifo == l->from) l->pump();
    },
    // fifoSpace
    [](void* model, uint32_t fifo, size_t) {
      auto* l = static_cast<Loopback*>(model);
      if (fifo == l->to) l->pump();
    },
    nullptr,  // tick
    nullptr,  // registerRead
    nullptr,  // registerWrite
    nullptr,  // hostWaits
};

// -- counter: an integer indicator that counts its own reads while the image
// runs; each read returns the value and then adds step (wrapping at the type's
// width).

struct Counter {
  const KavrelSimHost* host;
  KavrelSimPort* port;
  uint32_t offset;
  int64_t step;
};

const KavrelSimModel kCounter = {
    sizeof(KavrelSimModel), KAVREL_SIM_PLUGIN_VERSION, "counter",
    // create
    [](const KavrelSimHost* host, KavrelSimPort* port, void** model) -> int32_t {
      KavrelSimRegisterInfo info;
      if (int32_t code = registerNamed(host, port, "indicator", &info)) return code;
      int64_t step = 1;
      if (host->configInteger(port, "step", &step) != 0) step = 1;
      return giveModel(Counter{host, port, info.offset, step}, model);
    },
    // destroy
    destroyModel<Counter>,
    nullptr,  // event
    nullptr,  // registerWritten
    // indicatorRead
    [](void* model, uint32_t offset, void* value, size_t size) {
      auto* c = static_cast<Counter*>(model);
      if (offset != c->offset || !c->host->running(c->port) || size > sizeof(uint64_t)) return;
      uint64_t v = 0;
      std::memcpy(&v, value, size);  // little-endian: the low bytes of the value
      v += static_cast<uint64_t>(c->step);
      std::memcpy(value, &v, size);
    },
    nullptr,  // fifoData
    nullptr,  // fifoSpace
    nullptr,  // tick
    nullptr,  // registerRead
    nullptr,  // registerWrite
    nullptr,  // hostWaits
};

// -- irqOnWrite: writing a control with a value other than 0 (any element, for
// arrays) raises an interrupt while the image runs: at once, or delayUs later on
// the target's clock, and then every periodUs (when given) until the control is
// written 0 or the image stops.

struct IrqOnWrite {
  const KavrelSimHost* host;
  KavrelSimPort* port;
  uint32_t offset;
  uint32_t irq;
  uint64_t delayNs;
  uint64_t periodNs;
  // The raise to come, when there is one: written by the host's threads, read by
  // the simulated target's thread that makes the call.
  std::mutex mutex;
  bool armed = false;
  uint64_t due = 0;

  IrqOnWrite(const KavrelSimHost* h, KavrelSimPort* p, uint32_t o, uint32_t i, uint64_t d,
             uint64_t period)
      : host(h), port(p), offset(o), irq(i), delayNs(d), periodNs(period) {}
  IrqOnWrite(const IrqOnWrite& o)
      : IrqOnWrite(o.host, o.port, o.offset, o.irq, o.delayNs, o.periodNs) {}

  bool timed() const { return delayNs != 0 || periodNs != 0; }

  void arm(bool on) {
    uint64_t now = 0;
    host->now(port, &now);
    std::lock_guard<std::mutex> lock(mutex);
    armed = on;
    if (!on) return;
    due = now + delayNs;
    host->callAt(port, due, &IrqOnWrite::fire, this);
  }

  // A call asked for by arm or by the previous raise. A call from before the
  // control was written again finds another due time and ends its chain.
  static void fire(void* context) {
    auto* w = static_cast<IrqOnWrite*>(context);
    uint64_t now = 0;
    w->host->now(w->port, &now);
    std::lock_guard<std::mutex> lock(w->mutex);
    if (!w->armed || now < w->due) return;
    if (w->host->running(w->port)) w->host->raiseIrqs(w->port, uint32_t{1} << w->irq);
    if (w->periodNs == 0) {
      w->armed = false;
      return;
    }
    w->due += w->periodNs;
    w->host->callAt(w->port, w->due, &IrqOnWrite::fire, w);
  }
};

// A member of the configuration in microseconds, as nanoseconds; 0 when absent.
uint64_t nanosecondsOf(const KavrelSimHost* host, KavrelSimPort* port, const char* key) {
  int64_t microseconds = 0;
  if (host->configInteger(port, key, &microseconds) != 0 || microseconds < 0) return 0;
  return static_cast<uint64_t>(microseconds) * 1000;
}

const KavrelSimModel kIrqOnWrite = {
    sizeof(KavrelSimModel), KAVREL_SIM_PLUGIN_VERSION, "irqOnWrite",
    // create
    [](const KavrelSimHost* host, KavrelSimPort* port, void** model) -> int32_t {
      KavrelSimRegisterInfo info;
      if (int32_t code = registerNamed(host, port, "control", &info)) return code;
      // The interrupt is named, or given by its number.
      int64_t number = 0;
      uint32_t irq = 0;
      if (host->configInteger(port, "irq", &number) == 0) {
        irq = static_cast<uint32_t>(number);
      } else {
        const char* name = nullptr;
        if (int32_t code = host->configString(port, "irq", &name)) return code;
        if (int32_t code = host->findIrq(port, name, &irq)) return code;
      }
      return giveModel(
          IrqOnWrite(host, port, info.offset, irq, nanosecondsOf(host, port, "delayUs"),
                     nanosecondsOf(host, port, "periodUs")),
          model);
    },
    // destroy
    destroyModel<IrqOnWrite>,
    // event: a stop drops the raises to come
    [](void* model, KavrelSimEvent event) {
      auto* w = static_cast<IrqOnWrite*>(model);
      if (event != kSimEventRun && w->timed()) w->arm(false);
    },
    // registerWritten
    [](void* model, uint32_t offset, const void* value, size_t size) {
      auto* w = static_cast<IrqOnWrite*>(model);
      if (offset != w->offset || !w->host->running(w->port)) return;
      const auto* bytes = static_cast<const uint8_t*>(value);
      bool on = false;
      for (size_t i = 0; i < size; ++i) on = on || bytes[i] != 0;
      if (w->timed())
        w->arm(on);
      else if (on)
        w->host->raiseIrqs(w->port, uint32_t{1} << w->irq);
    },
    nullptr,  // indicatorRead
    nullptr,  // fifoData
    nullptr,  // fifoSpace
    nullptr,  // tick
    nullptr,  // registerRead
    nullptr,  // registerWrite
    nullptr,  // hostWaits
};

}  // namespace

const KavrelSimModel* builtinModel(BehaviourDef::Kind kind) {
  switch (kind) {
    case BehaviourDef::Kind::Loopback:
      return &kLoopback;
    case BehaviourDef::Kind::Counter:
      return &kCounter;
    case BehaviourDef::Kind::IrqOnWrite:
      return &kIrqOnWrite;
    case BehaviourDef::Kind::Plugin:
      break;
  }
  return nullptr;
}

}  // namespace kavrel_sim
