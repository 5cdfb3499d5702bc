// The router's table of providers. A provider serves the opens of the names that
// its routes give it; each is one file (sim_provider.cpp, remote_provider.cpp,
// driver_provider.cpp, replay_provider.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "targets_config.h"
#include "trevodevenum/i_fpga_session.h"

namespace kavrel_providers {

// The target's virtual time, where it has one, for a recording of the session.
using VirtualNow = std::function<std::optional<uint64_t>()>;

// One open: the name asked for, whether the FPGA server opens it (with handle),
// and the configuration's route that chose the provider (nullptr for a default).
// A provider whose target keeps virtual time sets *virtualNow.
struct OpenRequest {
  const char* resource = nullptr;
  bool throughServer = false;
  uint32_t handle = 0;
  const Route* route = nullptr;
  VirtualNow* virtualNow = nullptr;
};

// 0 or a warning with *session set, or the error with the thread's sentence set.
using OpenFunction = int32_t (*)(const OpenRequest& request, trevo::IFpgaSession** session);

struct Provider {
  const char* name;
  const char* serves;  // what it serves, for listings
  OpenFunction open;
};

int32_t openSim(const OpenRequest& request, trevo::IFpgaSession** session);
int32_t openRemote(const OpenRequest& request, trevo::IFpgaSession** session);
int32_t openDriver(const OpenRequest& request, trevo::IFpgaSession** session);
int32_t openReplay(const OpenRequest& request, trevo::IFpgaSession** session);

// The provider of that name, or nullptr; and the names of all, for sentences.
const Provider* providerNamed(std::string_view name);
std::string providerNames();

// Which provider serves resource, and through which route of config (nullptr for
// a default). config may be nullptr.
const Provider& routeOf(const char* resource, const TargetsConfig* config, const Route** route);

// Whether resource names a target in a target server.
bool isRemoteResource(const char* resource);
// For a name whose scheme is a near miss of a remote one ("kavrel+unx://"), the
// sentence that says so and names the scheme meant; "" for any other name.
std::string misspeltSchemeSentence(const char* resource);

// The simulated target's library loaded for the tools that call its functions by
// name; false when this build has none beside the router.
bool loadSim();

// A traditional session that the router did not make belongs to a driver: its
// registration goes to the driver that made it. *handled is false when no driver
// is loaded.
int32_t driverPopulate(uint32_t handle, trevo::ITraditionalSession* t, bool* handled);
int32_t driverUnpopulate(uint32_t handle, bool* handled);
bool ownTraditional(trevo::ITraditionalSession* t);

// A library installed beside the router's own (never one found by a search path),
// loaded once and kept; nullptr when it is not there. global: its symbols serve
// later lookups by name, as the tools make.
void* siblingLibrary(const char* file, bool global);
void* siblingSymbol(void* library, const char* name);

}  // namespace kavrel_providers
