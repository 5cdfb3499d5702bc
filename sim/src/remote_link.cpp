#include "remote_link.h"

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "services_state.h"
#include "status.h"

namespace kavrel_sim {
namespace {

using Factory = trevo::ITraditionalSession* (*)(const char*);
using OpenFn = int32_t (*)(const char*, int32_t, Factory, trevo::IFpgaSession**);

trevo::ITraditionalSession* makeTraditional(const char* target) {
  return newTraditionalSession(target);
}

using FaultFn = int32_t (*)(int32_t, const char*, int32_t, int32_t, uint32_t, uint32_t*, int32_t*);
using TraceFn = int32_t (*)(const char*, int32_t*);

// Set once the remote library is loaded; never loaded for these alone.
std::atomic<FaultFn> remoteFault{nullptr};
std::atomic<TraceFn> remoteTrace{nullptr};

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
    remoteFault = reinterpret_cast<FaultFn>(dlsym(library, "kavrelremote_fault"));
    remoteTrace = reinterpret_cast<TraceFn>(dlsym(library, "kavrelremote_trace"));
  });
  return entry;
}
#endif

}  // namespace

bool isRemoteResource(const char* resource) {
  return resource != nullptr && (std::strncmp(resource, "kavrel://", 9) == 0 ||
                                 std::strncmp(resource, "kavrel+unix://", 14) == 0);
}

namespace {

// Edits (insertions, deletions, substitutions) that make a into b.
size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1] ? 1 : 0)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string misspeltSchemeSentence(const char* resource) {
  const char* end = std::strstr(resource, "://");
  if (end == nullptr || end - resource > 32) return "";
  std::string scheme(resource, static_cast<size_t>(end - resource));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const char* best = nullptr;
  size_t bestDistance = 3;  // at most two edits away
  for (const char* known : {"kavrel", "kavrel+unix"}) {
    const size_t d = editDistance(scheme, known);
    if (d < bestDistance) {
      bestDistance = d;
      best = known;
    }
  }
  if (best == nullptr) return "";
  return "\"" + std::string(resource, static_cast<size_t>(end - resource)) +
         "://\" is not a scheme of remote targets; did you mean " + best + "://?";
}

bool forwardFault(int32_t kind, const char* operation, int32_t resource, int32_t code,
                  uint32_t times, uint32_t* fired, int32_t* result) {
  const FaultFn fault = remoteFault.load();
  if (fault == nullptr) return false;
  int32_t handled = 0;
  *result = fault(kind, operation, resource, code, times, fired, &handled);
  return handled != 0;
}

bool forwardTrace(const char* file, int32_t* result) {
  const TraceFn trace = remoteTrace.load();
  if (trace == nullptr) return false;
  int32_t handled = 0;
  *result = trace(file, &handled);
  return handled != 0;
}

int32_t openRemoteSession(const char* resource, bool throughServer, trevo::IFpgaSession** session) {
  OpenFn entry = remoteEntry();
  if (entry == nullptr) return kSimStatusServerUnreachable;
  return entry(resource, throughServer ? 1 : 0, &makeTraditional, session);
}

}  // namespace kavrel_sim
