// A model's own check and description of its configuration: the members it may
// hold, its checkConfig and its describeConfig (kavrel_sim_plugin.h), made with
// the bitfile alone. The bitfile reader does this for every built-in model, so
// that a mistake is told with its place before any image is made; open does it
// for a plugin once the plugin is loaded.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "bitfile.h"
#include "kavrel_sim/kavrel_sim_plugin.h"
#include "model_port.h"

namespace kavrel_sim {

// The part of the plugin interface that a model's members, checkConfig and
// describeConfig were given: what a table of size bytes holds.
bool describesItsConfig(const KavrelSimModel& model);

// Refuses a member of config that the model does not list (kSimStatusBitfileInvalid,
// "model[2]: unknown member \"form\"; did you mean \"from\"?"). "comment" is
// allowed everywhere, and alsoAllowed ("kind" in a built-in model's entry).
void checkModelMembers(const KavrelSimModel& model, const nlohmann::ordered_json& config,
                       const std::string& where, const char* alsoAllowed);

// Runs the model's checkConfig on configText (a JSON object) against b; fails
// with the model's code and its sentence. claims: the FIFOs the bitfile's models
// took so far.
void checkModelConfig(const KavrelSimModel& model, const Bitfile& b, const std::string& configText,
                      const std::string& where, FifoClaims& claims);

// What the model's describeConfig gave: the members of its description, in the
// order given, and its one-line summary.
struct ModelDescription {
  nlohmann::ordered_json members = nlohmann::ordered_json::object();
  std::string summary;
};
ModelDescription describeModelConfig(const KavrelSimModel& model, const Bitfile& b,
                                     const std::string& configText, const std::string& where);

}  // namespace kavrel_sim
