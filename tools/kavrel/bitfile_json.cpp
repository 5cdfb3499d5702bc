#include "bitfile_json.h"

namespace kavrel_cli {

nlohmann::ordered_json bitfileJson(const BitfileModel& m) {
  using json = nlohmann::ordered_json;
  json registers = json::array();
  for (const RegisterInfo& r : m.registers)
    registers.push_back({{"name", r.name},
                         {"offset", r.offset},
                         {"type", typeName(r.type)},
                         {"kind", r.indicator ? "indicator" : "control"},
                         {"length", r.length}});
  json fifos = json::array();
  for (const FifoInfo& f : m.fifos)
    fifos.push_back({{"name", f.name},
                     {"number", f.number},
                     {"direction", f.targetToHost ? "targetToHost" : "hostToTarget"},
                     {"type", f.composite ? "Composite" : typeName(f.type)},
                     {"elementBytes", f.elementSize},
                     {"depth", f.depth ? json(*f.depth) : json(nullptr)}});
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
  j["image"] = m.image;
  j["signature"] = m.signature;
  j["formatVersion"] = m.formatVersion;
  j["interfaceVersion"] = m.interfaceVersion ? json(*m.interfaceVersion) : json(nullptr);
  j["registers"] = std::move(registers);
  j["fifos"] = std::move(fifos);
  j["interrupts"] = std::move(irqs);
  j["models"] = std::move(models);
  return j;
}

}  // namespace kavrel_cli
