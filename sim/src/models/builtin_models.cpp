#include "builtin_models.h"

#include <map>

namespace kavrel_sim {
namespace {

// Filled while the library's constructors run, before anything reads it.
std::map<std::string, const KavrelSimModel*>& registry() {
  static auto* models = new std::map<std::string, const KavrelSimModel*>;
  return *models;
}

}  // namespace

bool registerBuiltinModel(const KavrelSimModel& model) {
  if (model.name == nullptr || std::string(model.name) == "plugin") return false;
  return registry().emplace(model.name, &model).second;
}

const KavrelSimModel* builtinModel(const std::string& kind) {
  const auto it = registry().find(kind);
  return it == registry().end() ? nullptr : it->second;
}

std::vector<std::string> builtinModelKinds() {
  std::vector<std::string> kinds;
  for (const auto& entry : registry()) kinds.push_back(entry.first);
  return kinds;
}

}  // namespace kavrel_sim
