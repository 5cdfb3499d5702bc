/*
 * Gathers the folders that plugins may load from, afresh on each call, and tests by path prefix
 * whether a file's real path lies below one of them; with no folder declared, every path is
 * refused.
 */
#include "plugin_trust.h"

#include "targets_config.h"

#include <limits.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>

namespace kavrel_sim {

std::vector<std::string> trustedPluginFolders() {
  std::vector<std::string> folders;
  const auto add = [&](const std::string& entry) {
    if (entry.empty() || entry[0] != '/') return;
    char real[PATH_MAX];
    // Links must be resolved here because folderHolding compares text with a path already
    // resolved.
    if (::realpath(entry.c_str(), real) == nullptr) return;
    std::error_code ec;
    if (!std::filesystem::is_directory(real, ec)) return;
    folders.emplace_back(real);
  };
  if (const char* list = std::getenv(kTrustedPluginDirsVariable)) {
    const std::string text(list);
    size_t from = 0;
    // "/a:/b" is cut at 0 and 3, then from = 6 passes the size 5 and ends the loop.
    while (from <= text.size()) {
      size_t to = text.find(':', from);
      if (to == std::string::npos) to = text.size();
      add(text.substr(from, to - from));
      from = to + 1;
    }
  }
  // The machine's targets configuration may trust folders too; one that cannot be
  // read fails the open that asked, as it fails every open.
  if (const std::shared_ptr<const TargetsConfig> config = currentTargetsConfig())
    for (const std::string& entry : config->trustedPluginDirs) add(entry);
  return folders;
}

const std::string* folderHolding(const std::vector<std::string>& folders,
                                 const std::string& realPath) {
  for (const std::string& folder : folders) {
    // The root already ends in '/', so the test below would look for a second one and refuse
    // "/x.so".
    if (folder == "/") return &folder;
    // The '/' after the prefix keeps "/opt/plug" from holding "/opt/plugins/x.so".
    if (realPath.size() > folder.size() + 1 && realPath.compare(0, folder.size(), folder) == 0 &&
        realPath[folder.size()] == '/')
      return &folder;
  }
  return nullptr;
}

}  // namespace kavrel_sim
