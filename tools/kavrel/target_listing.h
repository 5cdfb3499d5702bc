// The targets that `kavrel targets` and the shell's `targets` command list: where
// they come from, and how they are shown as a table or as JSON.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "router_bridge.h"
#include "sim_bridge.h"

namespace kavrel_cli {

// A session a target server holds, and how its calls travel.
struct SessionRow {
  std::string target;
  uint64_t session = 0;
  std::string client;  // the server's label of its client
  std::string path;    // "shared memory" or "gRPC"
};

struct TargetListing {
  // Where the list comes from: "this process" for the simulated target that the
  // tool runs; a remote target server names itself here.
  std::string source;
  std::string configPath;  // "" without a targets configuration
  std::vector<SimTargetRow> targets;
  std::vector<SessionRow> sessions;  // a target server's; none for this process
  std::vector<RouteRow> routes;      // this process's, in the order they are tried
};

// The simulated target's targets in this process and its declared ones. Throws
// InputError when the process has no simulated target, ExportFailure when the
// targets configuration cannot be used.
TargetListing listLocalTargets();

// "idle", "running", "aborted", or the number.
std::string imageStateName(uint32_t state);

void printTargetTable(std::ostream& out, const TargetListing& listing);
nlohmann::ordered_json targetsJson(const TargetListing& listing);

}  // namespace kavrel_cli
