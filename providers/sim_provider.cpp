// The "sim" provider: the simulated target in this process (libkavrel_sim.so),
// loaded on the first open routed to it.
#include "kavrel_sim/sim_status_codes.h"
#include "providers.h"
#include "router_api.h"

namespace kavrel_providers {
namespace {

using OpenFn = int32_t (*)(const char*, int32_t, uint32_t, trevo::IFpgaSession**, const void**);
using ClockNowFn = int32_t (*)(const void*, uint64_t*);

// Global, so that the tools find the simulated target's functions by name.
void* simLibrary() {
  return siblingLibrary("libkavrel_sim.so", true);
}

}  // namespace

bool loadSim() {
  return simLibrary() != nullptr;
}

int32_t openSim(const OpenRequest& request, trevo::IFpgaSession** session) {
  // A near miss of a remote scheme is told as such, rather than as a bad name.
  const std::string misspelt = misspeltSchemeSentence(request.resource);
  if (!misspelt.empty()) {
    setLastErrorText(misspelt);
    return kSimStatusUnknownResource;
  }
  static const auto open =
      reinterpret_cast<OpenFn>(siblingSymbol(simLibrary(), "kavrelsim_openSession"));
  if (open == nullptr) {
    setLastErrorText(std::string("\"") + request.resource +
                     "\" is routed to the simulated target, which is not installed beside the "
                     "router");
    return kSimStatusUnknownResource;
  }
  const void* clock = nullptr;
  const int32_t code =
      open(request.resource, request.throughServer ? 1 : 0, request.handle, session, &clock);
  static const auto clockNow =
      reinterpret_cast<ClockNowFn>(siblingSymbol(simLibrary(), "kavrelsim_virtualClockNow"));
  if (code >= 0 && clock != nullptr && clockNow != nullptr && request.virtualNow != nullptr)
    *request.virtualNow = [clock]() -> std::optional<uint64_t> {
      uint64_t now = 0;
      if (clockNow(clock, &now) == 0) return std::nullopt;
      return now;
    };
  return code;
}

}  // namespace kavrel_providers
