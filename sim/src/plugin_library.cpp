#include "plugin_library.h"

#include <memory>
#include <string>

#include "digest/sha256.h"
#include "plugin_trust.h"
#include "status.h"

namespace kavrel_sim {
namespace {

using platform::InputFile;

std::string untrustedFolder(const std::string& where, const std::string& library,
                            const std::string& real) {
  const size_t slash = real.rfind(platform::folderSeparator());
  const std::string folder = slash == std::string::npos ? "" : real.substr(0, slash);
  const std::string link = real == library ? "" : " (a link to " + real + ")";
  return where + ": " + library + link + " lies in " +
         (folder.empty() ? std::string(1, platform::folderSeparator()) : folder) +
         ", which is not a folder trusted for plugins. A plugin is code that runs in this "
         "process; to allow it, add its folder to " +
         kTrustedPluginDirsVariable + " (folders separated by '" + platform::pathListSeparator() +
         "')";
}

// The sha256 of the whole open file, in lowercase hexadecimal; "" with *why when
// the file cannot be read.
std::string sha256Of(InputFile& file, std::string* why) {
  kavrel_digest::Sha256 hash;
  unsigned char buffer[65536];
  uint64_t offset = 0;
  for (;;) {
    const int64_t n = file.readAt(buffer, sizeof buffer, offset);
    if (n < 0) {
      *why = file.error();
      return "";
    }
    if (n == 0) break;
    hash.update(buffer, static_cast<size_t>(n));
    offset += static_cast<uint64_t>(n);
  }
  uint8_t digest[32];
  hash.finish(digest);
  return kavrel_digest::hex(digest);
}

// Opens the plugin of def after its path passed the rules, and checks the open
// file itself against them; the returned file is the one that may be loaded.
std::unique_ptr<InputFile> openTrusted(const BehaviourDef& def, std::string* realPath) {
  const std::string where = def.where + ".library";
  const std::string& library = def.library;
  const std::vector<std::string> folders = trustedPluginFolders();

  std::string error;
  const std::string real = platform::realPathOf(library, &error);
  if (real.empty())
    failWithText(kSimStatusPluginNotLoaded,
                 where + ": " + library + ": cannot be loaded (" + error + ")");
  if (folderHolding(folders, real) == nullptr)
    failWithText(kSimStatusPluginNotTrusted, untrustedFolder(where, library, real));

  auto file = std::make_unique<InputFile>(real, platform::OpenFor::Code);
  if (!file->isOpen())
    failWithText(kSimStatusPluginNotLoaded,
                 where + ": " + real + ": cannot be opened (" + file->error() + ")");
  platform::FileKind kind = platform::FileKind::Other;
  uint64_t size = 0;
  if (!file->examine(&kind, &size))
    failWithText(kSimStatusPluginNotLoaded,
                 where + ": " + real + ": cannot be examined (" + file->error() + ")");
  if (kind != platform::FileKind::Regular)
    failWithText(kSimStatusPluginNotLoaded,
                 where + ": " + real + ": is not a regular file, so it is not loaded");
  const std::string others = file->othersMayChange();
  if (!others.empty())
    failWithText(kSimStatusPluginNotTrusted,
                 where + ": " + real + " " + others + ", so it is not loaded");

  // A folder on the way may have been swapped for a link since the real path was
  // taken: the file actually open must lie in a trusted folder too.
  const std::string opened = file->realPath();
  if (opened.empty())
    failWithText(
        kSimStatusPluginNotLoaded,
        where + ": " + real + ": where the open file lies cannot be told (" + file->error() + ")");
  if (folderHolding(folders, opened) == nullptr)
    failWithText(kSimStatusPluginNotTrusted, untrustedFolder(where, library, opened));

  if (!def.sha256.empty()) {
    const std::string actual = sha256Of(*file, &error);
    if (actual.empty())
      failWithText(kSimStatusPluginNotLoaded,
                   where + ": " + library + ": cannot be read (" + error + ")");
    if (actual != def.sha256)
      failWithText(kSimStatusPluginHashMismatch, where + ": " + library + " has sha256 " + actual +
                                                     ", but the bitfile pins " + def.sha256);
  }
  *realPath = opened;
  return file;
}

}  // namespace

void checkPluginFile(const BehaviourDef& def) {
  std::string real;
  openTrusted(def, &real);
}

PluginLibrary::PluginLibrary(const BehaviourDef& def) {
  std::string real;
  std::unique_ptr<InputFile> file = openTrusted(def, &real);
  const std::string where = def.where + ".library";
  std::string why;
  if (!platform::loadLibrary(*file, real, &library_, &why))
    failWithText(kSimStatusPluginNotLoaded, where + ": " + def.library + ": " + why);
  void* entry = platform::librarySymbol(library_, KAVREL_SIM_PLUGIN_ENTRY_NAME);
  if (entry == nullptr) {
    platform::unloadLibrary(library_);
    failWithText(kSimStatusPluginEntryMissing, where + ": " + def.library + " has no entry point " +
                                                   KAVREL_SIM_PLUGIN_ENTRY_NAME);
  }
  entry_ = reinterpret_cast<KavrelSimPluginEntry>(entry);
}

PluginLibrary::~PluginLibrary() {
  platform::unloadLibrary(library_);
}

}  // namespace kavrel_sim

extern "C" {

KAVREL_SIM_API int32_t kavrelsim_checkPlugin(const char* bitfile, uint32_t model) {
  kavrel_sim::setLastErrorText("");
  return kavrel_sim::guardedCode([&] {
    const auto b = kavrel_sim::loadBitfile(bitfile);
    if (model >= b->model.size() || !b->model[model].isPlugin())
      kavrel_sim::failWithText(kSimStatusInvalidArgument, "model[" + std::to_string(model) +
                                                              "] of " + bitfile + " is no plugin");
    kavrel_sim::checkPluginFile(b->model[model]);
  });
}

}  // extern "C"
