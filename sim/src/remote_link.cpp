#include "remote_link.h"

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

#include <cstring>
#include <mutex>
#include <string>

#include "services_state.h"
#include "status.h"

namespace kavrel_sim {
namespace {

using Factory = trevo::ITraditionalSession* (*)(const char*);
using OpenFn = int32_t (*)(const char*, int32_t, Factory, trevo::IFpgaSession**);

trevo::ITraditionalSession* makeTraditional(const char* target) {
  return newTraditionalSession(target);
}

#if defined(_WIN32)
// The remote client needs gRPC, which has no Windows build here: a remote
// resource name finds no server.
OpenFn remoteEntry() {
  return nullptr;
}
#else
void keepFailureText(const char* text) {
  setLastErrorText(text != nullptr ? text : "");
}

// The folder this library was loaded from, with a trailing '/'.
std::string ownFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&makeTraditional), &info) == 0 || info.dli_fname == nullptr)
    return "";
  const std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

OpenFn remoteEntry() {
  static std::once_flag once;
  static OpenFn entry = nullptr;
  std::call_once(once, [] {
    // Only the library installed beside this one: never one found by a search path.
    const std::string folder = ownFolder();
    if (folder.empty()) return;
    void* library =
        dlopen((folder + "libkavrel_remote.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (library == nullptr) return;
    entry = reinterpret_cast<OpenFn>(dlsym(library, "kavrelremote_openSession"));
    // A server's reason for a failed open becomes this thread's sentence, as a
    // local failure's does.
    using SinkSetter = void (*)(void (*)(const char*));
    if (auto setSink = reinterpret_cast<SinkSetter>(dlsym(library, "kavrelremote_setFailureSink")))
      setSink(&keepFailureText);
  });
  return entry;
}
#endif

}  // namespace

bool isRemoteResource(const char* resource) {
  return resource != nullptr && (std::strncmp(resource, "kavrel://", 9) == 0 ||
                                 std::strncmp(resource, "kavrel+unix://", 14) == 0);
}

int32_t openRemoteSession(const char* resource, bool throughServer, trevo::IFpgaSession** session) {
  OpenFn entry = remoteEntry();
  if (entry == nullptr) return kSimStatusServerUnreachable;
  return entry(resource, throughServer ? 1 : 0, &makeTraditional, session);
}

}  // namespace kavrel_sim
