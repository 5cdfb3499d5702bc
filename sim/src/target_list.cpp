// The C functions that describe the simulated target itself: its version, the
// targets configuration in force and the targets of this process.
#include <algorithm>
#include <map>
#include <string>

#include "kavrel/version.h"
#include "kavrel_sim/kavrel_sim.h"
#include "status.h"
#include "target.h"
#include "targets_config.h"


namespace kavrel_sim {
namespace {

struct Listed {
  Target::Snapshot snapshot;
  bool exists = false;
  const DeclaredTarget* declared = nullptr;
};

}  // namespace
}  // namespace kavrel_sim

extern "C" {

KAVREL_SIM_API const char* kavrelsim_version(void) {
  return KAVREL_VERSION_STRING;
}

KAVREL_SIM_API int32_t kavrelsim_targetsConfigPath(const char** path) {
  using namespace kavrel_sim;
  thread_local std::string text;
  if (path == nullptr) return kSimStatusInvalidArgument;
  *path = "";
  setLastErrorText("");
  return guardedCode([&] {
    const std::shared_ptr<const TargetsConfig> config = currentTargetsConfig();
    text = config ? config->path : "";
    *path = text.c_str();
  });
}

KAVREL_SIM_API int32_t kavrelsim_listTargets(KavrelSimTargetVisitor visit, void* context) {
  using namespace kavrel_sim;
  if (visit == nullptr) return kSimStatusInvalidArgument;
  setLastErrorText("");
  std::shared_ptr<const TargetsConfig> config;
  std::map<std::string, Listed> listed;
  const Status code = guardedCode([&] {
    config = currentTargetsConfig();
    for (Target::Snapshot& s : targetSnapshots()) {
      Listed& l = listed[s.name];
      l.snapshot = std::move(s);
      l.exists = true;
    }
    if (config) {
      for (const DeclaredTarget& d : config->targets) {
        Listed& l = listed[d.name];
        l.declared = &d;
        if (!l.exists) l.snapshot.name = d.name;
      }
    }
  });
  if (code != 0) return code;
  // The visitor runs outside every lock of the simulated target, so that it may
  // open sessions itself.
  for (const auto& [name, l] : listed) {
    KavrelSimTargetInfo info{};
    info.name = l.snapshot.name.c_str();
    info.description = l.declared ? l.declared->description.c_str() : "";
    info.declared = l.declared != nullptr;
    info.exists = l.exists;
    info.loaded = l.snapshot.loaded;
    info.image = l.snapshot.image.c_str();
    info.bitfile = l.snapshot.bitfile.c_str();
    info.signature = l.snapshot.signature.c_str();
    info.state = l.snapshot.state;
    info.sessions = static_cast<uint32_t>(l.snapshot.sessions);
    visit(&info, context);
  }
  return 0;
}

}  // extern "C"
