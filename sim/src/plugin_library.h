// A plugin library that a bitfile's model names, loaded only once it passed the
// trust rules (plugin_trust.h): its real path lies in a trusted folder, it is a
// regular file that only its owner (the user or root; on Windows the user or the
// administrators) may change, and its bytes
// match the sha256 the bitfile pins, if it pins one. The file is opened once,
// without following a link, checked on that open file, and loaded from it, so
// that it cannot be swapped between the checks and the load.
#pragma once

#include "bitfile.h"
#include "kavrel_sim/kavrel_sim_plugin.h"
#include "platform/library.h"

namespace kavrel_sim {

// Applies the trust rules to the plugin of def without loading it; fails with
// the code open would fail with, and a sentence that says what to do.
void checkPluginFile(const BehaviourDef& def);

// A loaded plugin library; unloaded when it goes.
class PluginLibrary {
 public:
  explicit PluginLibrary(const BehaviourDef& def);
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;
  ~PluginLibrary();

  KavrelSimPluginEntry entry() const { return entry_; }

 private:
  platform::LoadedLibrary library_;
  KavrelSimPluginEntry entry_ = nullptr;
};

}  // namespace kavrel_sim
