// The simulated target's side of the targets configuration (read by the router,
// providers/targets_config.h): the declared names it serves, their bounds and
// clocks.
//
// Without a configuration every well-formed resource name creates its target on
// first use. With one, an open of a name it does not declare fails, so that a
// mistyped name never opens an empty board. The file is named by the environment
// variable KAVREL_TARGETS_CONFIG, else it is $XDG_CONFIG_HOME/kavrel/targets.json
// (~/.config/kavrel/targets.json), read only when it exists.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "router_api.h"
#include "status.h"

namespace kavrel_sim {

using kavrel_providers::DeclaredTarget;
using kavrel_providers::kDeclaredNamesListed;
using kavrel_providers::TargetsConfig;

// Runs body, which reads the configuration, and turns a configuration that
// cannot be used into the simulated target's failure with its sentence.
template <typename Body>
auto readingConfig(Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const kavrel_providers::ConfigError& e) {
    failWithText(e.code(), e.what());
  }
}

// The configuration in force, or nullptr when there is none; a named file that is
// missing, or a file that cannot be read or breaks the format, fails with
// kSimStatusTargetsConfigInvalid.
std::shared_ptr<const TargetsConfig> currentTargetsConfig();

// The bytes that the FIFO rings of an image on the target may take together, at
// their declared or configured depths: the configuration's max_fifo_bytes for a
// declared target that gives one, else KAVREL_SIM_MAX_FIFO_BYTES.
uint64_t fifoMemoryBound(const std::string& target);

// Fails with kSimStatusUndeclaredResource, with a sentence listing the declared
// names, when a configuration is in force and does not declare name.
void requireDeclared(const std::string& name);

}  // namespace kavrel_sim
