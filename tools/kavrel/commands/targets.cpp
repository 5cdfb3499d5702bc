// kavrel targets --server ADDR: the targets a target server holds, with their
// image, state and sessions. The tool stays a client of the C API: it reaches the
// server through libkavrel_remote.so, beside the library, loaded only here.
#include <dlfcn.h>

#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "commands/commands.h"
#include "failure.h"
#include "kavrel/kavrel.h"
#include "status_table.h"
#include "text_table.h"

namespace kavrel_cli {
namespace {

struct TargetsOptions {
  std::string server;
  bool json = false;
};

using ListTargets = int32_t (*)(const char*, char*, size_t, size_t*);

ListTargets remoteLister() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&KavrelDll_Open), &info) == 0 || info.dli_fname == nullptr)
    throw InputError("cannot tell where libKavrel.so was loaded from");
  std::string folder = info.dli_fname;
  folder = folder.substr(0, folder.rfind('/') + 1);
  void* library = dlopen((folder + "libkavrel_remote.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr)
    throw InputError("the remote client library is not installed beside libKavrel.so");
  auto list = reinterpret_cast<ListTargets>(dlsym(library, "kavrelremote_listTargets"));
  if (list == nullptr) throw InputError("libkavrel_remote.so lacks kavrelremote_listTargets");
  return list;
}

std::string stateName(int state) {
  switch (state) {
    case 0:
      return "idle";
    case 1:
      return "running";
    case 2:
      return "aborted";
    default:
      return "-";
  }
}

int run(const TargetsOptions& o) {
  if (o.server.empty()) {
    std::cout << "a simulated target lives in the process that opens it: give --server ADDR for "
                 "the targets of a target server\n";
    return 0;
  }
  ListTargets list = remoteLister();
  size_t length = 0;
  std::string text(4096, '\0');
  int32_t status = list(o.server.c_str(), text.data(), text.size(), &length);
  if (status == kStatusBufferTooSmall) {
    text.assign(length + 1, '\0');
    status = list(o.server.c_str(), text.data(), text.size(), &length);
  }
  if (status < 0) throw InputError(o.server + ": " + describeStatus(status));
  text.resize(length);
  if (o.json) {
    std::cout << text << '\n';
    return 0;
  }
  const nlohmann::json reply = nlohmann::json::parse(text);
  TextTable table({"target", "image", "state", "sessions>", "clients>"});
  for (const auto& t : reply.value("targets", nlohmann::json::array())) {
    std::set<std::string> clients;
    for (const auto& s : t.value("sessions", nlohmann::json::array()))
      clients.insert(s.value("client", ""));
    table.add({t.value("name", ""), t.value("image", ""), stateName(t.value("state", -1)),
               std::to_string(t.value("sessions", nlohmann::json::array()).size()),
               std::to_string(clients.size())});
  }
  if (table.empty())
    std::cout << "no target of " << o.server << " has a session\n";
  else
    table.print(std::cout, "");
  return 0;
}

}  // namespace

Subcommand addTargetsCommand(CLI::App& app) {
  auto options = std::make_shared<TargetsOptions>();
  CLI::App* c = app.add_subcommand("targets", "List the targets of a target server");
  c->add_option("--server", options->server,
                "the server: kavrel+unix://PATH (kavrel+unix:// for the default socket) or "
                "kavrel://HOST:PORT");
  c->add_flag("--json", options->json, "print the server's answer as JSON");
  return {c, [options] { return run(*options); }};
}

}  // namespace kavrel_cli
