#include "trusted_code.h"

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "digest/sha256.h"
#include "platform/files.h"
#include "platform/library.h"

namespace kavrel_providers {

namespace platform = kavrel_sim::platform;
using platform::InputFile;

std::vector<std::string> trustedCodeFolders() {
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
  if (std::string text; platform::environmentVariable(kTrustedFoldersVariable, &text)) {
    size_t from = 0;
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

namespace {

// The folder of folders that holds the real path realPath (the folder itself
// or any folder below it), or nullptr.
const std::string* folderHolding(const std::vector<std::string>& folders,
                                 const std::string& realPath) {
  for (const std::string& folder : folders)
    if (platform::folderHolds(folder, realPath)) return &folder;
  return nullptr;
}

std::string untrustedFolder(const TrustRequest& request, const std::string& real) {
  const std::string& where = request.where;
  const std::string& library = request.library;
  const size_t slash = real.rfind(platform::folderSeparator());
  const std::string folder = slash == std::string::npos ? "" : real.substr(0, slash);
  const std::string link = real == library ? "" : " (a link to " + real + ")";
  return where + ": " + library + link + " lies in " +
         (folder.empty() ? std::string(1, platform::folderSeparator()) : folder) +
         ", which is not a folder trusted for " + request.kind + "s. A " + request.kind +
         " is code that runs in this process; to allow it, add its folder to " +
         kTrustedFoldersVariable + " (folders separated by '" + platform::pathListSeparator() +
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

// Code that the rules refuse: why, and the sentence.
struct Refusal {
  TrustFailure failure;
  std::string sentence;
};

[[noreturn]] void refuse(TrustFailure failure, std::string sentence) {
  throw Refusal{failure, std::move(sentence)};
}

// Opens the library of request after its path passed the rules, and checks the
// open file itself against them; the returned file is the one that may be loaded.
std::unique_ptr<InputFile> openTrusted(const TrustRequest& request, std::string* realPath) {
  const std::string& where = request.where;
  const std::string& library = request.library;
  const std::vector<std::string> folders = trustedCodeFolders();

  std::string error;
  const std::string real = platform::realPathOf(library, &error);
  if (real.empty())
    refuse(TrustFailure::NotLoaded, where + ": " + library + ": cannot be loaded (" + error + ")");
  if (folderHolding(folders, real) == nullptr)
    refuse(TrustFailure::NotTrusted, untrustedFolder(request, real));

  auto file = std::make_unique<InputFile>(real, platform::OpenFor::Code);
  if (!file->isOpen())
    refuse(TrustFailure::NotLoaded,
           where + ": " + real + ": cannot be opened (" + file->error() + ")");
  platform::FileKind kind = platform::FileKind::Other;
  uint64_t size = 0;
  if (!file->examine(&kind, &size))
    refuse(TrustFailure::NotLoaded,
           where + ": " + real + ": cannot be examined (" + file->error() + ")");
  if (kind != platform::FileKind::Regular)
    refuse(TrustFailure::NotLoaded,
           where + ": " + real + ": is not a regular file, so it is not loaded");
  const std::string others = file->othersMayChange();
  if (!others.empty())
    refuse(TrustFailure::NotTrusted, where + ": " + real + " " + others + ", so it is not loaded");

  // A folder on the way may have been swapped for a link since the real path was
  // taken: the file actually open must lie in a trusted folder too.
  const std::string opened = file->realPath();
  if (opened.empty())
    refuse(
        TrustFailure::NotLoaded,
        where + ": " + real + ": where the open file lies cannot be told (" + file->error() + ")");
  if (folderHolding(folders, opened) == nullptr)
    refuse(TrustFailure::NotTrusted, untrustedFolder(request, opened));

  if (!request.sha256.empty()) {
    const std::string actual = sha256Of(*file, &error);
    if (actual.empty())
      refuse(TrustFailure::NotLoaded, where + ": " + library + ": cannot be read (" + error + ")");
    if (actual != request.sha256)
      refuse(TrustFailure::HashMismatch, where + ": " + library + " has sha256 " + actual +
                                             ", but " + request.pinnedBy + " pins " +
                                             request.sha256);
  }
  *realPath = opened;
  return file;
}

}  // namespace

TrustFailure checkTrustedCode(const TrustRequest& request, std::string* why) {
  try {
    std::string real;
    openTrusted(request, &real);
    return TrustFailure::None;
  } catch (const Refusal& r) {
    *why = r.sentence;
    return r.failure;
  }
}

TrustFailure loadTrustedCode(const TrustRequest& request, TrustedLibrary* library,
                             std::string* why) {
  try {
    std::string real;
    std::unique_ptr<InputFile> file = openTrusted(request, &real);
    platform::LoadedLibrary loaded;
    std::string error;
    if (!platform::loadLibrary(*file, real, &loaded, &error))
      refuse(TrustFailure::NotLoaded, request.where + ": " + request.library + ": " + error);
    library->module = loaded.module;
    library->file = loaded.file;
    return TrustFailure::None;
  } catch (const Refusal& r) {
    *why = r.sentence;
    return r.failure;
  }
}

void* trustedSymbol(const TrustedLibrary& library, const char* name) {
  return platform::librarySymbol(platform::LoadedLibrary{library.module, library.file}, name);
}

void unloadTrustedCode(const TrustedLibrary& library) {
  platform::unloadLibrary(platform::LoadedLibrary{library.module, library.file});
}

}  // namespace kavrel_providers
