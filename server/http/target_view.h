// What the web view shows of the server's targets, as JSON: the targets and who
// holds them, each target's registers, FIFOs and interrupts, their live state,
// and its events. Everything but register values comes from the server's own
// state (its sessions, the activity it records, the simulated target's listing
// and the bitfile's description); register values are read through a session
// of the target only when asked for.
#pragma once

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include <grpcpp/grpcpp.h>

#include "activity.h"
#include "bitfile_paths.h"
#include "hosted_sessions.h"

namespace kavrel_server {

using Json = nlohmann::ordered_json;

// The outcome of a write from the web view: an HTTP status and a JSON answer.
struct WriteOutcome {
  int httpStatus = 200;
  Json body;
};

class TargetView {
 public:
  TargetView(HostedSessions& sessions, Activity& activity, const BitfilePaths& bitfiles);

  // {"targets": [...]}: each target with what `kavrel targets --json` gives,
  // its provider and clock, and its holders.
  Json targets();
  // One target with its registers, FIFOs and interrupts as its image declares
  // them; nothing for a target the server does not know.
  std::optional<Json> target(const std::string& name);
  // Its state now: holders, FIFO fill levels and counts, interrupt counts.
  std::optional<Json> live(const std::string& name);
  // Every register's value now, read through one of the target's sessions:
  // {"registers": {NAME: value or [values]}}, or an "error" when no session can read.
  std::optional<Json> registerValues(const std::string& name);
  // The kept events above sequence after.
  std::optional<Json> events(const std::string& name, uint64_t after);

  WriteOutcome writeRegister(const std::string& name, const std::string& reg, const Json& value);
  WriteOutcome controlFifo(const std::string& name, uint32_t fifo, bool start);

 private:
  struct Listed;
  std::vector<Listed> listed();
  std::optional<Listed> find(const std::string& name);
  // Calls each(call) with call(request) carrying out requests on one open session
  // of the target; false when it has none.
  template <typename Each>
  bool onTarget(const std::string& name, Each&& each);
  Json overview(const Listed& t);
  // The bitfile's description, read once per bitfile and signature.
  const Json& description(const Listed& t);

  HostedSessions& sessions_;
  Activity& activity_;
  const BitfilePaths& bitfiles_;
  grpc::ServerContext noCall_;
  std::mutex mutex_;
  std::map<std::string, Json> descriptions_;
};

}  // namespace kavrel_server
