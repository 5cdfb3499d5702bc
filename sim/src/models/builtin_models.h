// The built-in models. Each is a KavrelSimModel written against the plugin
// interface in a file of its own in this folder, which registers it under its
// name, the bitfile's "kind". The bitfile reader, its description and the tool
// know a built-in model only through this registry and the model's own
// members, checkConfig and describeConfig.
#pragma once

#include <string>
#include <vector>

#include "kavrel_sim/kavrel_sim_plugin.h"

namespace kavrel_sim {

// Adds a model under model.name; false when that kind is taken (or is "plugin",
// the kind of entries that name a library).
bool registerBuiltinModel(const KavrelSimModel& model);

// The built-in model of that kind, or NULL.
const KavrelSimModel* builtinModel(const std::string& kind);

// Every built-in kind, in alphabetical order.
std::vector<std::string> builtinModelKinds();

}  // namespace kavrel_sim

// Registers a built-in model when the library loads: one line at the end of its file.
#define KAVREL_SIM_BUILTIN_MODEL(model)                              \
  [[maybe_unused]] static const bool kavrelSimBuiltinModel_##model = \
      ::kavrel_sim::registerBuiltinModel(model)
