// loopback: every element written to one host-to-target FIFO comes back, in
// order and exactly once, from one target-to-host FIFO of the same element type,
// as far as the latter has room, while the image runs.
#include "builtin_models.h"
#include "config_reader.h"
#include "model_state.h"

namespace kavrel_sim {
namespace {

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

const char* const kMembers[] = {"from", "to", nullptr};

int32_t check(const KavrelSimHost* host, KavrelSimPort* port) {
  ConfigReader config(host, port);
  KavrelSimFifoInfo from{}, to{};
  if (int32_t code = config.fifo("from", &from)) return code;
  if (int32_t code = config.fifo("to", &to)) return code;
  if (from.targetToHost) return config.invalid("from", "must name a host-to-target FIFO");
  if (!to.targetToHost) return config.invalid("to", "must name a target-to-host FIFO");
  if (from.elementType != to.elementType || from.elementSize != to.elementSize)
    return config.invalid(nullptr, "the two FIFOs must have the same element type");
  // An element is claimed by one loopback only.
  if (host->claimFifo(port, from.number) != 0 || host->claimFifo(port, to.number) != 0)
    return config.invalid(nullptr, "a FIFO is already part of another loopback");
  return 0;
}

int32_t describe(const KavrelSimHost* host, KavrelSimPort* port) {
  ConfigReader config(host, port);
  std::string from, to;
  config.text("from", &from);
  config.text("to", &to);
  config.describe("from", from);
  config.describe("to", to);
  config.summary(from + " -> " + to);
  return 0;
}

const KavrelSimModel kLoopback = {
    sizeof(KavrelSimModel),
    KAVREL_SIM_PLUGIN_VERSION,
    "loopback",
    // create
    [](const KavrelSimHost* host, KavrelSimPort* port, void** model) -> int32_t {
      KavrelSimFifoInfo from{}, to{};
      if (int32_t code = fifoNamedBy(host, port, "from", &from)) return code;
      if (int32_t code = fifoNamedBy(host, port, "to", &to)) return code;
      return giveModel(Loopback{host, port, from.number, to.number}, model);
    },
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
    kMembers,
    check,
    describe,
};

}  // namespace

KAVREL_SIM_BUILTIN_MODEL(kLoopback);

}  // namespace kavrel_sim
