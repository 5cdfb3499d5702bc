// The "remote" provider: targets in a target server, kavrel://HOST:PORT/NAME and
// kavrel+unix://PATH/NAME, served by libkavrel_remote.so, which is loaded from the
// router's own folder on the first open routed to it. Fault injection and traces
// of this process go to that server while it holds a connection.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "kavrel_remote/remote_status_codes.h"
#include "kavrel_sim/sim_status_codes.h"
#include "providers.h"
#include "router_api.h"

namespace kavrel_providers {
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

void keepFailureText(const char* text) {
  setLastErrorText(text != nullptr ? text : "");
}

// The remote client needs gRPC, which has no Windows build here: there a remote
// resource name finds no server.
OpenFn remoteEntry() {
  static std::once_flag once;
  static OpenFn entry = nullptr;
  std::call_once(once, [] {
    void* library = siblingLibrary("libkavrel_remote.so", false);
    if (library == nullptr) return;
    entry = reinterpret_cast<OpenFn>(siblingSymbol(library, "kavrelremote_openSession"));
    // A server's reason for a failed open becomes this thread's sentence, as a
    // local failure's does.
    using SinkSetter = void (*)(void (*)(const char*));
    if (auto setSink =
            reinterpret_cast<SinkSetter>(siblingSymbol(library, "kavrelremote_setFailureSink")))
      setSink(&keepFailureText);
    remoteFault = reinterpret_cast<FaultFn>(siblingSymbol(library, "kavrelremote_fault"));
    remoteTrace = reinterpret_cast<TraceFn>(siblingSymbol(library, "kavrelremote_trace"));
  });
  return entry;
}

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

int32_t openRemote(const OpenRequest& request, trevo::IFpgaSession** session) {
  if (request.throughServer && !handleLive(request.handle)) return kSimStatusUnknownHandle;
  OpenFn entry = remoteEntry();
  if (entry == nullptr) return kRemoteStatusServerUnreachable;
  // The server's reason, when it sent one, is already this thread's sentence.
  return entry(request.resource, request.throughServer ? 1 : 0, &makeTraditional, session);
}

}  // namespace kavrel_providers
