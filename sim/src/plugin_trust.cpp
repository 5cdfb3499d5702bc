/*
 * Builds the list of folders declared for plugin code and finds the one that holds a given real
 * path. Entries of both sources go through the same add step, and the list is built anew on each
 * call.
 */
#include "plugin_trust.h"

#include <cstdlib>
#include <filesystem>

#include "platform/files.h"
#include "targets_config.h"

namespace kavrel_sim {

std::vector<std::string> trustedPluginFolders() {
  std::vector<std::string> folders;
  const auto add = [&](const std::string& entry) {
    if (!platform::isAbsolutePath(entry)) return;
    std::string error;
    const std::string real = platform::realPathOf(entry, &error);
    if (real.empty()) return;
    std::error_code ec;
    if (!std::filesystem::is_directory(std::filesystem::u8path(real), ec)) return;
    folders.push_back(real);
  };
  if (std::string text; platform::environmentVariable(kTrustedPluginDirsVariable, &text)) {
    size_t from = 0;
    // With <= the piece after the last separator is looked at too, even an empty one: for "/a:/b"
    // from is 0, then 3, then 6, which ends the loop.
    while (from <= text.size()) {
      size_t to = text.find(platform::pathListSeparator(), from);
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

// The first match wins. The pointer leads into folders, so it lasts only while that vector lives
// unchanged.
const std::string* folderHolding(const std::vector<std::string>& folders,
                                 const std::string& realPath) {
  for (const std::string& folder : folders)
    if (platform::folderHolds(folder, realPath)) return &folder;
  return nullptr;
}

}  // namespace kavrel_sim
