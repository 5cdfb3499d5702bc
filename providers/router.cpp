// The router: each open goes to the provider that the name's route names.
//
// Routes are the targets configuration's "providers" entries, tried in order;
// a name none of them serves takes the defaults: a recording that KAVREL_REPLAY
// names serves every open, kavrel:// and kavrel+unix:// names go to the remote
// provider, and every other name to the simulated target. Whichever provider
// serves it, a session is recorded when the environment or the configuration asks.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>

#include "kavrel/kavrel.h"
#include "kavrel_providers/kavrel_providers.h"
#include "kavrel_providers/provider_status_codes.h"
#include "kavrel_remote/remote_status_codes.h"
#include "kavrel_sim/sim_status_codes.h"
#include "providers.h"
#include "recording_session.h"
#include "router_api.h"

namespace kavrel_providers {
namespace {

constexpr Provider kProviders[] = {
    {"sim", "the simulated target in this process", &openSim},
    {"remote", "targets in a target server (kavrel://, kavrel+unix://)", &openRemote},
    {"driver", "an installed driver's service libraries", &openDriver},
    {"replay", "a recording served back", &openReplay},
};

constexpr char kServerPrefix[] = "server:";

// The name a route matches: the server's form of a name is routed as the name.
std::string routedName(const char* resource) {
  const size_t prefix = sizeof(kServerPrefix) - 1;
  return std::strncmp(resource, kServerPrefix, prefix) == 0 ? resource + prefix : resource;
}

// The object wrapped in a recording session when the environment or the
// configuration asks for a recording.
trevo::IFpgaSession* recorded(trevo::IFpgaSession* object, const char* resource, const char* origin,
                              const TargetsConfig* config, VirtualNow virtualNow) {
  std::optional<kavrel_record::RecordingRequest> configured;
  if (config && config->record) {
    // "{pid}" in the file's name gives every process a file of its own.
    std::string file = config->record->file;
    for (size_t at; (at = file.find("{pid}")) != std::string::npos;)
      file.replace(at, 5, std::to_string(getpid()));
    // Where size_t has 32 bits, a threshold beyond it is one no data reaches.
    const size_t digestAbove = static_cast<size_t>(
        std::min<uint64_t>(config->record->digestAbove, std::numeric_limits<size_t>::max()));
    configured = kavrel_record::RecordingRequest{file, {config->record->digest, digestAbove}};
  }
  return kavrel_record::recordedWhenAsked(
      object, resource, origin, configured ? &*configured : nullptr, std::move(virtualNow));
}

const char* meaningOf(int32_t code) {
  const char* meaning = KavrelProviderStatusMeaning(code);
  if (meaning == nullptr) meaning = KavrelRemoteStatusMeaning(code);
  if (meaning == nullptr) meaning = KavrelSimStatusMeaning(code);
  if (meaning == nullptr) meaning = KavrelStatusMeaning(code);
  return meaning != nullptr ? meaning : "the provider gave no reason";
}

bool replayAsked() {
  const char* path = std::getenv("KAVREL_REPLAY");
  return path != nullptr && *path != '\0';
}

}  // namespace

const Provider* providerNamed(std::string_view name) {
  for (const Provider& p : kProviders)
    if (name == p.name) return &p;
  return nullptr;
}

std::string providerNames() {
  std::string names;
  for (const Provider& p : kProviders) names += (names.empty() ? "" : ", ") + std::string(p.name);
  return names;
}

const Provider& routeOf(const char* resource, const TargetsConfig* config, const Route** route) {
  *route = nullptr;
  if (replayAsked()) return *providerNamed("replay");
  if (config) {
    const std::string name = routedName(resource);
    for (const Route& r : config->routes) {
      if (r.serves(name)) {
        *route = &r;
        return *providerNamed(r.provider);
      }
    }
  }
  return *providerNamed(isRemoteResource(resource) ? "remote" : "sim");
}

int32_t openSession(const char* resource, bool throughServer, uint32_t handle,
                    trevo::IFpgaSession** session) {
  setLastErrorText("");
  if (resource == nullptr || session == nullptr) return kSimStatusInvalidArgument;
  try {
    const std::shared_ptr<const TargetsConfig> config = currentTargetsConfig();
    const Route* route = nullptr;
    const Provider& provider = routeOf(resource, config.get(), &route);
    VirtualNow virtualNow;
    const int32_t code =
        provider.open({resource, throughServer, handle, route, &virtualNow}, session);
    if (code < 0) {
      // A failure without a sentence of its own is told by its code's meaning, so
      // that the sentence never tells of an earlier failure.
      if (*lastErrorText() == '\0') setLastErrorText(meaningOf(code));
      return code;
    }
    // A recording being served back is not recorded again.
    if (std::strcmp(provider.name, "replay") != 0)
      *session = recorded(*session, resource, throughServer ? "server" : "enumerator", config.get(),
                          std::move(virtualNow));
    return code;
  } catch (const ConfigError& e) {
    setLastErrorText(e.what());
    return e.code();
  } catch (const std::bad_alloc&) {
    noteOutOfMemory();
    return kSimStatusOutOfMemory;
  } catch (...) {
    setLastErrorText("an unexpected failure in the router of resource names");
    return kSimStatusInternalError;
  }
}

}  // namespace kavrel_providers

extern "C" {

KAVREL_PROVIDERS_C_API const char* kavrelproviders_lastErrorText(void) {
  return kavrel_providers::lastErrorText();
}

KAVREL_PROVIDERS_C_API int32_t kavrelproviders_providerOf(const char* resource,
                                                          const char** provider) {
  using namespace kavrel_providers;
  if (resource == nullptr || provider == nullptr) return kSimStatusInvalidArgument;
  *provider = nullptr;
  setLastErrorText("");
  try {
    const std::shared_ptr<const TargetsConfig> config = currentTargetsConfig();
    const Route* route = nullptr;
    *provider = routeOf(resource, config.get(), &route).name;
    return 0;
  } catch (const ConfigError& e) {
    setLastErrorText(e.what());
    return e.code();
  } catch (...) {
    return kSimStatusOutOfMemory;
  }
}

KAVREL_PROVIDERS_C_API int32_t kavrelproviders_listRoutes(KavrelProviderRouteVisitor visit,
                                                          void* context) {
  using namespace kavrel_providers;
  if (visit == nullptr) return kSimStatusInvalidArgument;
  setLastErrorText("");
  std::shared_ptr<const TargetsConfig> config;
  try {
    config = currentTargetsConfig();
  } catch (const ConfigError& e) {
    setLastErrorText(e.what());
    return e.code();
  } catch (...) {
    return kSimStatusOutOfMemory;
  }
  // The visitor runs with nothing of the router held, so that it may open sessions.
  try {
    if (replayAsked()) visit("replay", "*", std::getenv("KAVREL_REPLAY"), 0, context);
    if (config) {
      for (const Route& r : config->routes) {
        std::string names;
        for (const std::string& n : r.names) names += (names.empty() ? "" : ", ") + n;
        const std::string& source = r.provider == "driver" ? r.folder : r.file;
        visit(r.provider.c_str(), names.c_str(), source.c_str(), 1, context);
      }
    }
    visit("remote", "kavrel://*, kavrel+unix://*", "", 0, context);
    visit("sim", "*", "", 0, context);
  } catch (...) {
    return kSimStatusOutOfMemory;
  }
  return 0;
}

KAVREL_PROVIDERS_C_API int32_t kavrelproviders_loadSim(void) {
  return kavrel_providers::loadSim() ? 0 : kStatusNotSupported;
}

}  // extern "C"
