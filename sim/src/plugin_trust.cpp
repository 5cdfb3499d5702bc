#include "plugin_trust.h"

#include <limits.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>

namespace kavrel_sim {

std::vector<std::string> trustedPluginFolders() {
  std::vector<std::string> folders;
  const char* list = std::getenv(kTrustedPluginDirsVariable);
  if (list == nullptr) return folders;
  const std::string text(list);
  size_t from = 0;
  while (from <= text.size()) {
    size_t to = text.find(':', from);
    if (to == std::string::npos) to = text.size();
    const std::string entry = text.substr(from, to - from);
    from = to + 1;
    if (entry.empty() || entry[0] != '/') continue;
    char real[PATH_MAX];
    if (::realpath(entry.c_str(), real) == nullptr) continue;
    std::error_code ec;
    if (!std::filesystem::is_directory(real, ec)) continue;
    folders.emplace_back(real);
  }
  return folders;
}

const std::string* folderHolding(const std::vector<std::string>& folders,
                                 const std::string& realPath) {
  for (const std::string& folder : folders) {
    if (folder == "/") return &folder;
    if (realPath.size() > folder.size() + 1 && realPath.compare(0, folder.size(), folder) == 0 &&
        realPath[folder.size()] == '/')
      return &folder;
  }
  return nullptr;
}

}  // namespace kavrel_sim
