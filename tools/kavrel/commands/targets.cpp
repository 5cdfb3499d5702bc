// kavrel targets: the targets that exist and, under a targets configuration, the
// declared ones; with --server, the targets of a target server.
#include <iostream>
#include <memory>

#include "commands/commands.h"
#include "failure.h"
#include "kavrel/kavrel.h"
#include "remote_library.h"
#include "target_listing.h"

namespace kavrel_cli {

namespace {

struct TargetsOptions {
  bool json = false;
  std::string server;
};

using ListRemoteTargets = int32_t (*)(const char*, char*, size_t, size_t*);

// The tool stays a client of the C API: it reaches a server through
// libkavrel_remote.so, beside the library, loaded only for this.
ListRemoteTargets remoteLister() {
  std::string why;
  auto list =
      reinterpret_cast<ListRemoteTargets>(remoteLibraryFunction("kavrelremote_listTargets", &why));
  if (list == nullptr) throw InputError(why);
  return list;
}

TargetListing listRemoteTargets(const std::string& server) {
  ListRemoteTargets list = remoteLister();
  size_t length = 0;
  std::string text(4096, '\0');
  int32_t status = list(server.c_str(), text.data(), text.size(), &length);
  if (status == kStatusBufferTooSmall) {
    text.assign(length + 1, '\0');
    status = list(server.c_str(), text.data(), text.size(), &length);
  }
  if (status < 0) throw InputError(server + ": " + describeStatus(status));
  text.resize(length);
  const nlohmann::json reply = nlohmann::json::parse(text);
  TargetListing listing;
  listing.source = "the target server " + server;
  for (const auto& t : reply.value("targets", nlohmann::json::array())) {
    SimTargetRow row;
    row.name = t.value("name", "");
    row.exists = true;
    row.image = t.value("image", "");
    row.loaded = !row.image.empty();
    const int state = t.value("state", -1);
    row.state = state < 0 ? 0 : static_cast<uint32_t>(state);
    const nlohmann::json sessions = t.value("sessions", nlohmann::json::array());
    row.sessions = static_cast<uint32_t>(sessions.size());
    for (const auto& s : sessions) {
      // The JSON form of the reply gives 64-bit numbers as strings.
      const nlohmann::json id = s.value("session", nlohmann::json("0"));
      listing.sessions.push_back(
          {row.name, id.is_string() ? std::stoull(id.get<std::string>()) : id.get<uint64_t>(),
           s.value("client", ""), s.value("path", "")});
    }
    listing.targets.push_back(row);
  }
  return listing;
}

// Where the list comes from. Every source gives a TargetListing, so that another
// one (a remote target server) is one option and one branch here.
TargetListing collect(const TargetsOptions& o) {
  if (!o.server.empty()) return listRemoteTargets(o.server);
  return listLocalTargets();
}

}  // namespace

Subcommand addTargetsCommand(CLI::App& app) {
  CLI::App* sub = app.add_subcommand(
      "targets", "List the targets that exist and those the targets configuration declares");
  auto o = std::make_shared<TargetsOptions>();
  sub->add_flag("--json", o->json, "Print the list as one JSON object");
  sub->add_option("--server", o->server,
                  "List a target server's targets instead: kavrel+unix://PATH (kavrel+unix:// "
                  "for the default socket) or kavrel://HOST:PORT");
  return {sub, [o] {
            const TargetListing listing = collect(*o);
            if (o->json)
              std::cout << targetsJson(listing).dump(2) << '\n';
            else
              printTargetTable(std::cout, listing);
            return 0;
          }};
}

}  // namespace kavrel_cli
