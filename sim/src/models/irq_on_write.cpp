// irqOnWrite: writing a control with a value other than 0 (any element, for
// arrays) raises an interrupt while the image runs: at once, or delayUs later on
// the target's clock, and then every periodUs (when given) until the control is
// written 0 or the image stops. Only with a delay or period does it keep state
// that changes, under its own lock.
#include <cstdint>
#include <mutex>

#include "builtin_models.h"
#include "config_reader.h"
#include "model_state.h"

namespace kavrel_sim {
namespace {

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

const char* const kMembers[] = {"control", "irq", "delayUs", "periodUs", nullptr};

int32_t check(const KavrelSimHost* host, KavrelSimPort* port) {
  ConfigReader config(host, port);
  uint64_t microseconds = 0;
  for (const char* time : {"delayUs", "periodUs"})
    if (int32_t code = config.unsignedIn(time, 0, UINT32_MAX, &microseconds)) return code;
  KavrelSimRegisterInfo info{};
  if (int32_t code = config.registerNamed("control", &info)) return code;
  if (info.indicator) return config.invalid("control", "must name a control");
  uint32_t irq = 0;
  return config.irq("irq", &irq);
}

int32_t describe(const KavrelSimHost* host, KavrelSimPort* port) {
  ConfigReader config(host, port);
  std::string control;
  uint32_t irq = 0;
  config.text("control", &control);
  config.irq("irq", &irq);
  config.describe("control", control);
  config.describe("irq", irq);
  config.summary(control + " raises " + config.irqName(irq));
  return 0;
}

const KavrelSimModel kIrqOnWrite = {
    sizeof(KavrelSimModel),
    KAVREL_SIM_PLUGIN_VERSION,
    "irqOnWrite",
    // create
    [](const KavrelSimHost* host, KavrelSimPort* port, void** model) -> int32_t {
      KavrelSimRegisterInfo info{};
      if (int32_t code = registerNamedBy(host, port, "control", &info)) return code;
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
    kMembers,
    check,
    describe,
};

}  // namespace

KAVREL_SIM_BUILTIN_MODEL(kIrqOnWrite);

}  // namespace kavrel_sim
