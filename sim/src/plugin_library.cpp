/*
 * Checks or loads the library that a bitfile's model names and turns a refusal into the
 * simulator's own status code and sentence. Both paths build the same request with requestOf, run
 * inside readingConfig and end in failUnlessTrusted; only the constructor goes on to look up the
 * entry point.
 */
#include "plugin_library.h"

#include <memory>
#include <string>

#include "status.h"
#include "targets_config.h"
#include "trusted_code.h"

namespace kavrel_sim {
namespace {

using kavrel_providers::TrustFailure;

kavrel_providers::TrustRequest requestOf(const BehaviourDef& def) {
  return {def.library, def.sha256, "plugin", def.where + ".library", "the bitfile"};
}

// Fails with the code of the plugin's refusal, and its sentence.
void failUnlessTrusted(TrustFailure failure, const std::string& why) {
  // None is the only value that returns: failWithText does not come back, so no case runs on into
  // the next. NotLoaded, or a value the switch does not list, reaches the last line.
  switch (failure) {
    case TrustFailure::None:
      return;
    case TrustFailure::NotTrusted:
      failWithText(kSimStatusPluginNotTrusted, why);
    case TrustFailure::HashMismatch:
      failWithText(kSimStatusPluginHashMismatch, why);
    case TrustFailure::EntryMissing:
      failWithText(kSimStatusPluginEntryMissing, why);
    case TrustFailure::NotLoaded:
      break;
  }
  failWithText(kSimStatusPluginNotLoaded, why);
}

}  // namespace

void checkPluginFile(const BehaviourDef& def) {
  std::string why;
  const TrustFailure failure =
      readingConfig([&] { return kavrel_providers::checkTrustedCode(requestOf(def), &why); });
  failUnlessTrusted(failure, why);
}

PluginLibrary::PluginLibrary(const BehaviourDef& def) {
  std::string why;
  const TrustFailure failure = readingConfig(
      [&] { return kavrel_providers::loadTrustedCode(requestOf(def), &library_, &why); });
  failUnlessTrusted(failure, why);
  void* entry = kavrel_providers::trustedSymbol(library_, KAVREL_SIM_PLUGIN_ENTRY_NAME);
  if (entry == nullptr) {
    // A constructor that fails runs no destructor, so the library just loaded has to be unloaded
    // here.
    kavrel_providers::unloadTrustedCode(library_);
    failWithText(kSimStatusPluginEntryMissing, def.where + ".library: " + def.library +
                                                   " has no entry point " +
                                                   KAVREL_SIM_PLUGIN_ENTRY_NAME);
  }
  entry_ = reinterpret_cast<KavrelSimPluginEntry>(entry);
}

PluginLibrary::~PluginLibrary() {
  kavrel_providers::unloadTrustedCode(library_);
}

}  // namespace kavrel_sim

extern "C" {

KAVREL_SIM_API int32_t kavrelsim_checkPlugin(const char* bitfile, uint32_t model) {
  kavrel_sim::setLastErrorText("");
  return kavrel_sim::guardedCode([&] {
    const auto b = kavrel_sim::loadBitfile(bitfile);
    // The range is tested first, so that the index is never read past the end: with 2 models, 2 is
    // refused and 1 goes on to isPlugin.
    if (model >= b->model.size() || !b->model[model].isPlugin())
      kavrel_sim::failWithText(kSimStatusInvalidArgument, "model[" + std::to_string(model) +
                                                              "] of " + bitfile + " is no plugin");
    kavrel_sim::checkPluginFile(b->model[model]);
  });
}

}  // extern "C"
