// kavrel version (and kavrel --version): the versions of the tool, the library,
// the simulated target and the protocols between them.
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "kavrel/version.h"
#include "kavrel_sim/kavrel_sim_plugin.h"
#include "platform/process.h"
#include "remote_library.h"
#include "sim_bridge.h"

namespace kavrel_cli {

namespace {

// The protocol of the remote-target client installed beside libKavrel.so, or
// nothing when it is not.
std::optional<std::string> remoteProtocolVersion() {
  std::string why;
  using Version = uint32_t (*)();
  auto version =
      reinterpret_cast<Version>(remoteLibraryFunction("kavrelremote_protocolVersion", &why));
  if (version == nullptr) return std::nullopt;
  return std::to_string(version());
}

struct VersionOptions {
  bool json = false;
};

struct Versions {
  std::string tool = KAVREL_VERSION_STRING;
  // libKavrel.so exports no version of its own: this is the version of the
  // headers the tool was built with, which its tree's library shares.
  std::string library = KAVREL_VERSION_STRING;
  std::optional<std::string> simulatedTarget = simVersion();
  uint32_t pluginInterface = KAVREL_SIM_PLUGIN_VERSION;
  // The target server's protocol, when its client library is installed.
  std::optional<std::string> remoteProtocol = remoteProtocolVersion();
};

int print(const VersionOptions& o) {
  const Versions v;
  if (o.json) {
    nlohmann::ordered_json j;
    j["tool"] = v.tool;
    j["library"] = v.library;
    j["simulatedTarget"] = v.simulatedTarget ? nlohmann::ordered_json(*v.simulatedTarget)
                                             : nlohmann::ordered_json(nullptr);
    j["protocols"]["pluginInterface"] = v.pluginInterface;
    j["protocols"]["remoteServer"] = v.remoteProtocol ? nlohmann::ordered_json(*v.remoteProtocol)
                                                      : nlohmann::ordered_json(nullptr);
    std::cout << j.dump(2) << '\n';
    return 0;
  }
  std::cout << "kavrel " << v.tool << '\n'
            << "  library                 " << v.library << " (" << platform::kLibraryFileName
            << ")\n"
            << "  simulated target        " << v.simulatedTarget.value_or("none in this process")
            << '\n'
            << "  plugin interface        " << v.pluginInterface << '\n'
            << "  remote server protocol  " << v.remoteProtocol.value_or("not installed") << '\n';
  return 0;
}

}  // namespace

Subcommand addVersionCommand(CLI::App& app) {
  CLI::App* sub = app.add_subcommand(
      "version", "Show the versions of the tool, the library, the simulated target and protocols");
  auto o = std::make_shared<VersionOptions>();
  sub->add_flag("--json", o->json, "Print the versions as one JSON object");
  return {sub, [o] { return print(*o); }};
}

}  // namespace kavrel_cli
