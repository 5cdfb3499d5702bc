#include "targets_config.h"

#include <algorithm>
#include <vector>

#include "kavrel_sim/kavrel_sim.h"

namespace kavrel_sim {
namespace {

// The first names, and how many more there are: a sentence stays readable under a
// configuration of thousands.
std::string listed(const std::vector<DeclaredTarget>& targets) {
  std::string names;
  const size_t shown = std::min(targets.size(), kDeclaredNamesListed);
  for (size_t i = 0; i < shown; ++i) names += (i ? ", " : "") + targets[i].name;
  if (shown < targets.size()) names += ", and " + std::to_string(targets.size() - shown) + " more";
  return names;
}

}  // namespace

std::shared_ptr<const TargetsConfig> currentTargetsConfig() {
  return readingConfig([] { return kavrel_providers::currentTargetsConfig(); });
}

uint64_t fifoMemoryBound(const std::string& target) {
  const std::shared_ptr<const TargetsConfig> config = currentTargetsConfig();
  const DeclaredTarget* declared = config ? config->declared(target) : nullptr;
  return declared && declared->maxFifoBytes != 0 ? declared->maxFifoBytes
                                                 : KAVREL_SIM_MAX_FIFO_BYTES;
}

void requireDeclared(const std::string& name) {
  const std::shared_ptr<const TargetsConfig> config = currentTargetsConfig();
  if (!config || config->declared(name)) return;
  failWithText(kSimStatusUndeclaredResource,
               "resource \"" + name + "\" is not declared in " + config->path +
                   (config->targets.empty() ? " (it declares no target)"
                                            : " (declared: " + listed(config->targets) + ")"));
}

}  // namespace kavrel_sim
