#include "plugin_library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "plugin_trust.h"
#include "status.h"

namespace kavrel_sim {
namespace {

// An open file, closed at the end of the scope.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }
  // Hands the descriptor over to the caller, who closes it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // The name under which the loader reaches this very file.
  std::string procPath() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string untrustedFolder(const std::string& where, const std::string& library,
                            const std::string& real) {
  const std::string folder = real.substr(0, real.rfind('/'));
  const std::string link = real == library ? "" : " (a link to " + real + ")";
  return where + ": " + library + link + " lies in " + (folder.empty() ? "/" : folder) +
         ", which is not a folder trusted for plugins. A plugin is code that runs in this "
         "process; to allow it, add its folder to " +
         kTrustedPluginDirsVariable + " (folders separated by ':')";
}

// The sha256 of the whole file, in lowercase hexadecimal.
std::string sha256Of(const OpenFile& file, const std::string& where, const std::string& library) {
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
    throw std::bad_alloc();
  unsigned char buffer[65536];
  off_t offset = 0;
  for (;;) {
    const ssize_t n = ::pread(file.fd(), buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      failWithText(kSimStatusPluginNotLoaded,
                   where + ": " + library + ": cannot be read (" + std::strerror(errno) + ")");
    if (n == 0) break;
    if (EVP_DigestUpdate(context.get(), buffer, static_cast<size_t>(n)) != 1)
      throw std::bad_alloc();
    offset += n;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &size) != 1) throw std::bad_alloc();
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

// Opens the plugin of def after its path passed the rules, and checks the open
// file itself against them; the returned file is the one that may be loaded.
std::unique_ptr<OpenFile> openTrusted(const BehaviourDef& def) {
  const std::string where = def.where + ".library";
  const std::string& library = def.library;
  const std::vector<std::string> folders = trustedPluginFolders();

  char real[PATH_MAX];
  if (::realpath(library.c_str(), real) == nullptr)
    failWithText(kSimStatusPluginNotLoaded,
                 where + ": " + library + ": cannot be loaded (" + std::strerror(errno) + ")");
  if (folderHolding(folders, real) == nullptr)
    failWithText(kSimStatusPluginNotTrusted, untrustedFolder(where, library, real));

  // O_NONBLOCK: a named pipe does not hold the open until a writer comes.
  auto file = std::make_unique<OpenFile>(
      ::open(real, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (file->fd() < 0)
    failWithText(kSimStatusPluginNotLoaded,
                 where + ": " + real + ": cannot be opened (" + std::strerror(errno) + ")");
  struct stat st {};
  if (::fstat(file->fd(), &st) != 0)
    failWithText(kSimStatusPluginNotLoaded,
                 where + ": " + real + ": cannot be examined (" + std::strerror(errno) + ")");
  if (!S_ISREG(st.st_mode))
    failWithText(kSimStatusPluginNotLoaded,
                 where + ": " + real + ": is not a regular file, so it is not loaded");
  if (st.st_uid != ::geteuid() && st.st_uid != 0)
    failWithText(kSimStatusPluginNotTrusted,
                 where + ": " + real + " belongs to user " + std::to_string(st.st_uid) +
                     ", neither to this user nor to root, so it is not loaded");
  if (st.st_mode & (S_IWGRP | S_IWOTH))
    failWithText(kSimStatusPluginNotTrusted,
                 where + ": " + real + " may be changed by others than its owner (mode " +
                     octal(st.st_mode) + "), so it is not loaded; 'chmod go-w' allows it");

  // A folder on the way may have been swapped for a link since realpath: the
  // file actually open must lie in a trusted folder too.
  char opened[PATH_MAX];
  const ssize_t n = ::readlink(file->procPath().c_str(), opened, sizeof opened - 1);
  if (n <= 0)
    failWithText(kSimStatusPluginNotLoaded, where + ": " + real +
                                                ": where the open file lies cannot be told (" +
                                                std::strerror(errno) + ")");
  opened[n] = '\0';
  if (folderHolding(folders, opened) == nullptr)
    failWithText(kSimStatusPluginNotTrusted, untrustedFolder(where, library, opened));

  if (!def.sha256.empty()) {
    const std::string actual = sha256Of(*file, where, library);
    if (actual != def.sha256)
      failWithText(kSimStatusPluginHashMismatch, where + ": " + library + " has sha256 " + actual +
                                                     ", but the bitfile pins " + def.sha256);
  }
  return file;
}

}  // namespace

void checkPluginFile(const BehaviourDef& def) {
  openTrusted(def);
}

namespace {

// The loader knows a library by the name it was opened under, and hands out the
// library it has for a name it knows. A plugin's name is its descriptor's
// /proc/self/fd path, so that descriptor stays open while the library may be
// loaded: no other plugin is ever opened under the same name. A library the
// loader keeps after dlclose (C++ code with unique symbols stays mapped) keeps
// its descriptor for the life of the process.
void unload(void* handle, int fd) {
  const std::string name = "/proc/self/fd/" + std::to_string(fd);
  dlclose(handle);
  if (void* kept = dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
    dlclose(kept);
    return;
  }
  ::close(fd);
}

}  // namespace

PluginLibrary::PluginLibrary(const BehaviourDef& def) {
  std::unique_ptr<OpenFile> file = openTrusted(def);
  const std::string where = def.where + ".library";
  handle_ = dlopen(file->procPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    failWithText(kSimStatusPluginNotLoaded,
                 where + ": " + def.library + ": " + (why ? why : "cannot be loaded"));
  }
  fd_ = file->release();
  dlerror();
  void* entry = dlsym(handle_, KAVREL_SIM_PLUGIN_ENTRY_NAME);
  if (entry == nullptr) {
    unload(handle_, fd_);
    failWithText(kSimStatusPluginEntryMissing, where + ": " + def.library + " has no entry point " +
                                                   KAVREL_SIM_PLUGIN_ENTRY_NAME);
  }
  entry_ = reinterpret_cast<KavrelSimPluginEntry>(entry);
}

PluginLibrary::~PluginLibrary() {
  unload(handle_, fd_);
}

}  // namespace kavrel_sim

extern "C" {

KAVREL_SIM_API int32_t kavrelsim_checkPlugin(const char* bitfile, uint32_t model) {
  kavrel_sim::setLastErrorText("");
  return kavrel_sim::guardedCode([&] {
    const auto b = kavrel_sim::loadBitfile(bitfile);
    if (model >= b->model.size() || b->model[model].kind != kavrel_sim::BehaviourDef::Kind::Plugin)
      kavrel_sim::failWithText(kSimStatusInvalidArgument, "model[" + std::to_string(model) +
                                                              "] of " + bitfile + " is no plugin");
    kavrel_sim::checkPluginFile(b->model[model]);
  });
}

}  // extern "C"
