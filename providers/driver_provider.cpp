// The "driver" provider: an installed driver's own service libraries, loaded
// from the folder its route names, so that a real board's names are served by
// its driver while other names go to the simulated target or a target server in
// the same process. A driver is code that runs in this process: its libraries
// load only under the rules of trusted code (trusted_code.h), with the sha256
// the route pins for each, if it pins any.
//
// The router keeps the session handles: a driver's FPGA server is handed the
// router's handle, and the driver's own session-handle service is not used.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kavrel_providers/provider_status_codes.h"
#include "kavrel_sim/sim_status_codes.h"
#include "providers.h"
#include "router_api.h"
#include "trusted_code.h"

namespace kavrel_providers {
namespace {

#if defined(_WIN32)
constexpr char kEnumeratorFile[] = "trevodevenum.dll";
constexpr char kServerFile[] = "TrevoSrv.dll";
constexpr char kSeparator = '\\';
#else
constexpr char kEnumeratorFile[] = "libtrevodevenum.so";
constexpr char kServerFile[] = "libTrevoSrv.so";
constexpr char kSeparator = '/';
#endif

using InitializeFn = int32_t (*)();
using EnumeratorOpenFn = int32_t (*)(const char*, int32_t, trevo::IFpgaSession**);
using ServerOpenFn = int32_t (*)(const char*, uint32_t, trevo::IFpgaSession**);
using PopulateFn = int32_t (*)(uint32_t, trevo::ITraditionalSession*);
using UnpopulateFn = int32_t (*)(uint32_t);

int32_t codeOf(TrustFailure failure) {
  switch (failure) {
    case TrustFailure::NotTrusted:
      return kProviderStatusDriverNotTrusted;
    case TrustFailure::HashMismatch:
      return kProviderStatusDriverHashMismatch;
    default:
      return kProviderStatusDriverNotLoaded;
  }
}

// One library of a driver: loaded on first use and kept for the process's life
// (its session objects may outlive any open). A library the trust rules refused
// is tried again by the next open, as the user may have trusted its folder since.
struct DriverLibrary {
  TrustedLibrary library;
  int32_t code = 1;     // 1: not loaded yet; else 0, or why the loaded one cannot serve
  int32_t refused = 0;  // why the rules refused it at the last open; 0 when they allowed it
  std::string failure;
};

struct Driver {
  DriverLibrary enumerator;
  DriverLibrary server;
  EnumeratorOpenFn openEnumerator = nullptr;
  ServerOpenFn openServer = nullptr;
  PopulateFn populate = nullptr;
  UnpopulateFn unpopulate = nullptr;
};

std::mutex& driversMutex() {
  static auto* m = new std::mutex;
  return *m;
}
// By folder; never erased, so that pointers to a driver stay valid.
std::map<std::string, Driver>& drivers() {
  static auto* d = new std::map<std::string, Driver>;
  return *d;
}

// Applies the rules to file of route's folder and loads it into lib, unless it is
// loaded already; 0, or the code of the refusal with lib.failure set. A library
// once loaded is checked again for every open, against the route in force then,
// so that an open the configuration no longer trusts is refused all the same.
int32_t loadLocked(const Route& route, const char* file, DriverLibrary& lib) {
  const auto pin = route.sha256.find(file);
  if (!route.sha256.empty() && pin == route.sha256.end()) {
    lib.failure = route.where + ".sha256: pins no sha256 for " + file +
                  ", so the driver's library is not loaded";
    return kProviderStatusDriverNotPinned;
  }
  const TrustRequest request{route.folder + kSeparator + file,
                             pin == route.sha256.end() ? "" : pin->second, "driver",
                             route.where + ".folder", "the targets configuration"};
  const TrustFailure failure = lib.code == 1 ? loadTrustedCode(request, &lib.library, &lib.failure)
                                             : checkTrustedCode(request, &lib.failure);
  if (failure != TrustFailure::None) return codeOf(failure);
  if (lib.code == 1) lib.code = 0;
  return 0;
}

// A function that a loaded library must have; nullptr with lib's failure set.
template <typename Fn>
Fn required(DriverLibrary& lib, const Route& route, const char* file, const char* name) {
  auto fn = reinterpret_cast<Fn>(trustedSymbol(lib.library, name));
  if (fn == nullptr) {
    lib.code = kProviderStatusDriverNotLoaded;
    lib.failure =
        route.where + ".folder: " + route.folder + kSeparator + file + " has no function " + name;
  }
  return fn;
}

// Loads both libraries of route's driver on its first use: its enumerator and
// its FPGA server, which also registers the traditional sessions of its objects.
void prepareLocked(const Route& route, Driver& d) {
  const bool enumeratorFresh = d.enumerator.code == 1;
  d.enumerator.refused = loadLocked(route, kEnumeratorFile, d.enumerator);
  if (enumeratorFresh && d.enumerator.refused == 0) {
    auto initialize =
        required<InitializeFn>(d.enumerator, route, kEnumeratorFile, "trevodevenum_initialize");
    d.openEnumerator = required<EnumeratorOpenFn>(d.enumerator, route, kEnumeratorFile,
                                                  "trevodevenum_getFpgaSession");
    if (d.enumerator.code == 0) {
      const int32_t initialized = initialize();
      if (initialized < 0) {
        d.enumerator.code = initialized;
        d.enumerator.failure = route.where + ": the driver in " + route.folder +
                               " failed to initialize with " + std::to_string(initialized);
      }
    }
  }
  const bool serverFresh = d.server.code == 1;
  d.server.refused = loadLocked(route, kServerFile, d.server);
  if (serverFresh && d.server.refused == 0) {
    d.openServer =
        required<ServerOpenFn>(d.server, route, kServerFile, "TrevoSrv_open_IFpgaSession");
    d.populate =
        required<PopulateFn>(d.server, route, kServerFile, "TrevoSrv_populate_traditionalSession");
    d.unpopulate = required<UnpopulateFn>(d.server, route, kServerFile,
                                          "TrevoSrv_unpopulate_traditionalSession");
  }
}

// The driver of route with the library an open needs, or nullptr with the code
// and the sentence why not.
Driver* driverFor(const Route& route, bool throughServer, int32_t* code) {
  std::lock_guard<std::mutex> lock(driversMutex());
  Driver& d = drivers()[route.folder];
  prepareLocked(route, d);
  const DriverLibrary& lib = throughServer ? d.server : d.enumerator;
  const int32_t why = lib.refused != 0 ? lib.refused : lib.code;
  if (why != 0) {
    *code = why;
    setLastErrorText(lib.failure);
    return nullptr;
  }
  return &d;
}

}  // namespace

int32_t openDriver(const OpenRequest& request, trevo::IFpgaSession** session) {
  int32_t code = 0;
  Driver* d = driverFor(*request.route, request.throughServer, &code);
  if (d == nullptr) return code;
  if (request.throughServer) {
    if (!handleLive(request.handle)) return kSimStatusUnknownHandle;
    return d->openServer(request.resource, request.handle, session);
  }
  return d->openEnumerator(request.resource, 0, session);
}

int32_t driverPopulate(uint32_t handle, trevo::ITraditionalSession* t, bool* handled) {
  *handled = false;
  std::vector<PopulateFn> populates;
  {
    std::lock_guard<std::mutex> lock(driversMutex());
    for (auto& [folder, d] : drivers())
      if (d.populate != nullptr && d.server.code == 0) populates.push_back(d.populate);
  }
  // Each driver knows only the objects it made: the first that takes it has it.
  int32_t code = kSimStatusInvalidArgument;
  for (PopulateFn populate : populates) {
    *handled = true;
    code = populate(handle, t);
    if (code >= 0) break;
  }
  return code;
}

int32_t driverUnpopulate(uint32_t handle, bool* handled) {
  *handled = false;
  std::vector<UnpopulateFn> unpopulates;
  {
    std::lock_guard<std::mutex> lock(driversMutex());
    for (auto& [folder, d] : drivers())
      if (d.unpopulate != nullptr && d.server.code == 0) unpopulates.push_back(d.unpopulate);
  }
  int32_t code = kSimStatusTraditionalNotRegistered;
  for (UnpopulateFn unpopulate : unpopulates) {
    *handled = true;
    code = unpopulate(handle);
    if (code >= 0) break;
  }
  return code;
}

}  // namespace kavrel_providers
