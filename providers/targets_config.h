// The targets configuration: the resource names a machine declares, which
// provider serves which names, the folders from which plugins and drivers may
// load, and the recording of every session.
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

#include "providers_export.h"

namespace kavrel_providers {

inline constexpr char kTargetsConfigVariable[] = "KAVREL_TARGETS_CONFIG";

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

// Names that one provider serves: an entry of the configuration's "providers".
struct KAVREL_PROVIDERS_API Route {
  std::string where;               // "providers[2]", for sentences
  std::string provider;            // a provider's name: sim, remote, driver or replay
  std::vector<std::string> names;  // exact names, or prefixes that end in '*'
  std::string folder;              // driver: the folder of its service libraries
  std::unordered_map<std::string, std::string> sha256;  // driver: library file -> pin
  std::string file;                                     // replay: the recording

  bool serves(const std::string& name) const;
};

struct KAVREL_PROVIDERS_API TargetsConfig {
  std::string path;  // the file it was read from
  std::vector<DeclaredTarget> targets;
  std::vector<Route> routes;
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

}  // namespace kavrel_providers
