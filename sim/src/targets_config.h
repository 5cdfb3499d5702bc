// The targets configuration: the resource names a machine declares, and the
// folders from which plugins may load.
//
// Without a configuration every well-formed resource name creates its target on
// first use. With one, an open of a name it does not declare fails, so that a
// mistyped name never opens an empty board. The file is named by the environment
// variable KAVREL_TARGETS_CONFIG, else it is $XDG_CONFIG_HOME/kavrel/targets.json
// (~/.config/kavrel/targets.json), read only when it exists.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "kavrel_sim/kavrel_sim.h"

namespace kavrel_sim {

inline constexpr char kTargetsConfigVariable[] = KAVREL_SIM_TARGETS_CONFIG_VARIABLE;

struct DeclaredTarget {
  std::string name;
  std::string description;    // may be empty
  std::string clock;          // "wall", "virtual", or empty when it names none
  uint64_t maxFifoBytes = 0;  // the bound of its FIFO rings together; 0: the default
};

// The recording that the configuration turns on for every session.
struct RecordSetting {
  std::string file;  // an absolute path
  bool digest = false;
  uint64_t digestAbove = 64;
};

struct TargetsConfig {
  std::string path;  // the file it was read from
  std::vector<DeclaredTarget> targets;
  std::vector<std::string> trustedPluginDirs;  // absolute paths, as written
  std::optional<RecordSetting> record;

  const DeclaredTarget* declared(const std::string& name) const;
  // Adds t; false when its name is declared already.
  bool declare(DeclaredTarget t);

 private:
  // A machine may declare many thousands of names: each lookup is one probe.
  std::unordered_map<std::string, size_t> byName_;
};

// How many declared names the sentence of an undeclared name lists at most; the
// rest it counts.
inline constexpr size_t kDeclaredNamesListed = 20;

// Reads a configuration's text; fails with kSimStatusTargetsConfigInvalid and a
// sentence that names the member at fault.
TargetsConfig parseTargetsConfig(const std::string& text, const std::string& path);

// The path a configuration is read from: the variable when it is set and not
// empty, else the default path; empty when neither gives one (no HOME).
// named is set when the variable gave it, so that a missing file is an error.
std::string targetsConfigPath(bool* named);

// The configuration in force, or nullptr when there is none. It is read when first
// asked for and again whenever its path changes; a named file that is missing,
// or a file that cannot be read or breaks the format, fails with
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
