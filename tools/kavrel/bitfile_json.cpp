#include "bitfile_json.h"

namespace kavrel_cli {

nlohmann::ordered_json bitfileJson(const BitfileModel& m) {
  using json = nlohmann::ordered_json;
  // The simulated target's description as it is, but for the names this output
  // has always had: a FIFO's "elementBytes", an interrupt's mask, and the models
  // as their rows show them.
  const json& d = m.description;
  json fifos = json::array();
  for (const json& f : d.at("fifos")) {
    json fifo = json::object();
    for (const auto& [key, value] : f.items())
      fifo[key == "elementSize" ? "elementBytes" : key] = value;
    fifos.push_back(std::move(fifo));
  }
  json irqs = json::array();
  for (const IrqInfo& q : m.irqs)
    irqs.push_back({{"name", q.name}, {"number", q.number}, {"mask", 1ull << q.number}});
  json models = json::array();
  for (const ModelEntry& e : m.models) {
    json j = {{"kind", e.kind}, {"details", e.details}};
    if (e.kind == "plugin") {
      j["library"] = e.library;
      json config = json::object();
      for (const auto& [key, value] : e.config) config[key] = value;
      j["config"] = std::move(config);
    }
    models.push_back(std::move(j));
  }
  json j;
  j["bitfile"] = m.origin;
  for (const char* key : {"image", "signature", "formatVersion", "interfaceVersion", "registers"})
    j[key] = d.at(key);
  j["fifos"] = std::move(fifos);
  j["interrupts"] = std::move(irqs);
  j["models"] = std::move(models);
  return j;
}

}  // namespace kavrel_cli
