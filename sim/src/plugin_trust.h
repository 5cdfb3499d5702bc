// Which folders the user has said plugin code may be loaded from.
//
// A bitfile is data, but a plugin it names is code that runs in the host's
// process as soon as it loads. So the simulated target loads a plugin only from a
// folder the user declared trusted, as a debugger runs only the scripts it finds
// in a folder declared safe.
#pragma once

#include <string>
#include <vector>

namespace kavrel_sim {

// The environment variable that lists the trusted folders, separated by ':' (';'
// on Windows, as in PATH).
inline constexpr char kTrustedPluginDirsVariable[] = "KAVREL_TRUSTED_PLUGIN_DIRS";

// The trusted folders as real paths (links resolved), in the order declared: those
// of the environment variable, then the targets configuration's
// trusted_plugin_dirs.
// Entries that are empty, relative or name no folder are left out: an empty
// entry must not come to mean the current folder, as it does in PATH.
std::vector<std::string> trustedPluginFolders();

// The folder of folders that holds the real path realPath (the folder itself
// or any folder below it), or nullptr.
const std::string* folderHolding(const std::vector<std::string>& folders,
                                 const std::string& realPath);

}  // namespace kavrel_sim
