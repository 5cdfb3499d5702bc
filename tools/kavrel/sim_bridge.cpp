#include "sim_bridge.h"

#include <dlfcn.h>

#include "failure.h"
#include "kavrel_sim/kavrel_sim.h"

namespace kavrel_cli {

// The function of that name in the process, typed as the header declares it. Only
// its type is taken from the declaration (decltype does not use the function), so
// the tool never needs the simulated target to link.
#define KAVREL_CLI_SIM_FUNCTION_(name) reinterpret_cast<decltype(&name)>(dlsym(RTLD_DEFAULT, #name))

std::string simLastErrorText() {
  static auto* const function = KAVREL_CLI_SIM_FUNCTION_(kavrelsim_lastErrorText);
  if (function == nullptr) return "";
  const char* text = function();
  return text != nullptr ? text : "";
}

std::optional<int32_t> simSetWaveforms(const std::string& target, bool on) {
  static auto* const function = KAVREL_CLI_SIM_FUNCTION_(kavrelsim_setWaveforms);
  if (function == nullptr) return std::nullopt;
  return function(target.c_str(), on ? 1 : 0);
}

std::optional<std::string> simVersion() {
  static auto* const function = KAVREL_CLI_SIM_FUNCTION_(kavrelsim_version);
  if (function == nullptr) return std::nullopt;
  return std::string(function());
}

namespace {

void receiveDescription(const char* json, size_t length, void* context) {
  static_cast<SimDescription*>(context)->json.assign(json, length);
}

// Runs describe(receiver, context) and keeps its code, and on a refusal the sentence.
template <typename Describe>
SimDescription described(Describe&& describe) {
  SimDescription d;
  d.code = describe(receiveDescription, &d);
  if (d.code < 0) d.sentence = simLastErrorText();
  return d;
}

}  // namespace

std::optional<SimDescription> simDescribeBitfile(const std::string& path) {
  static auto* const function = KAVREL_CLI_SIM_FUNCTION_(kavrelsim_describeBitfile);
  if (function == nullptr) return std::nullopt;
  return described(
      [&](auto receive, void* context) { return function(path.c_str(), receive, context); });
}

std::optional<SimDescription> simDescribeBitfileText(const std::string& text,
                                                     const std::string& origin) {
  static auto* const function = KAVREL_CLI_SIM_FUNCTION_(kavrelsim_describeBitfileText);
  if (function == nullptr) return std::nullopt;
  return described([&](auto receive, void* context) {
    return function(text.data(), text.size(), origin.c_str(), receive, context);
  });
}

std::optional<SimTargetList> simTargets() {
  static auto* const list = KAVREL_CLI_SIM_FUNCTION_(kavrelsim_listTargets);
  static auto* const configPath = KAVREL_CLI_SIM_FUNCTION_(kavrelsim_targetsConfigPath);
  if (list == nullptr || configPath == nullptr) return std::nullopt;
  SimTargetList result;
  const char* path = nullptr;
  int32_t code = configPath(&path);
  if (code < 0) throw ExportFailure("kavrelsim_targetsConfigPath", code, "", simLastErrorText());
  result.configPath = path != nullptr ? path : "";
  code = list(
      [](const KavrelSimTargetInfo* t, void* context) {
        SimTargetRow row;
        row.name = t->name;
        row.description = t->description;
        row.declared = t->declared != 0;
        row.exists = t->exists != 0;
        row.loaded = t->loaded != 0;
        row.image = t->image;
        row.bitfile = t->bitfile;
        row.signature = t->signature;
        row.state = t->state;
        row.sessions = t->sessions;
        static_cast<std::vector<SimTargetRow>*>(context)->push_back(std::move(row));
      },
      &result.targets);
  if (code < 0) throw ExportFailure("kavrelsim_listTargets", code, "", simLastErrorText());
  return result;
}

}  // namespace kavrel_cli
