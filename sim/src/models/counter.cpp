// counter: an integer indicator that counts its own reads while the image runs;
// each read returns the value and then adds step (wrapping at the type's width).
#include <cstring>

#include "builtin_models.h"
#include "config_reader.h"
#include "model_state.h"

namespace kavrel_sim {
namespace {

struct Counter {
  const KavrelSimHost* host;
  KavrelSimPort* port;
  uint32_t offset;
  int64_t step;
};

const char* const kMembers[] = {"indicator", "step", nullptr};

// Element type numbers of the registers that hold no integer.
bool holdsAnInteger(uint32_t elementType) {
  constexpr uint32_t kBool = 0, kSgl = 9, kDbl = 10;
  return elementType != kBool && elementType != kSgl && elementType != kDbl;
}

int32_t check(const KavrelSimHost* host, KavrelSimPort* port) {
  ConfigReader config(host, port);
  KavrelSimRegisterInfo info{};
  if (int32_t code = config.registerNamed("indicator", &info)) return code;
  if (!info.indicator || info.length != 1 || !holdsAnInteger(info.elementType))
    return config.invalid("indicator", "must name a scalar indicator of an integer type");
  int64_t step = 1;
  return config.integer("step", &step);
}

int32_t describe(const KavrelSimHost* host, KavrelSimPort* port) {
  ConfigReader config(host, port);
  std::string indicator;
  int64_t step = 1;
  config.text("indicator", &indicator);
  config.integer("step", &step);
  config.describe("indicator", indicator);
  config.describe("step", step);
  config.summary(indicator + (step != 1 ? " step " + std::to_string(step) : std::string()));
  return 0;
}

const KavrelSimModel kCounter = {
    sizeof(KavrelSimModel),
    KAVREL_SIM_PLUGIN_VERSION,
    "counter",
    // create
    [](const KavrelSimHost* host, KavrelSimPort* port, void** model) -> int32_t {
      KavrelSimRegisterInfo info{};
      if (int32_t code = registerNamedBy(host, port, "indicator", &info)) return code;
      int64_t step = 1;
      if (host->configInteger(port, "step", &step) != 0) step = 1;
      return giveModel(Counter{host, port, info.offset, step}, model);
    },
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
    kMembers,
    check,
    describe,
};

}  // namespace

KAVREL_SIM_BUILTIN_MODEL(kCounter);

}  // namespace kavrel_sim
