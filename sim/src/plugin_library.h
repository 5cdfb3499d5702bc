// A plugin library that a bitfile's model names, loaded only once it passed the
// trust rules of code that a file names (trusted_code.h), with the sha256 the
// bitfile pins, if it pins one.
#pragma once

#include "bitfile.h"
#include "kavrel_sim/kavrel_sim_plugin.h"
#include "trusted_code.h"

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
  kavrel_providers::TrustedLibrary library_;
  KavrelSimPluginEntry entry_ = nullptr;
};

}  // namespace kavrel_sim
