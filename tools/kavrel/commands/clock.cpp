// kavrel clock: a hosted target's clock on a target server, read, chosen or moved.
#include <iostream>
#include <memory>

#include "commands/commands.h"
#include "failure.h"
#include "remote_library.h"
#include "sim_bridge.h"
#include "values.h"

namespace kavrel_cli {

namespace {

struct ClockOptions {
  std::string server;
  std::string target;
  std::string action = "now";
  std::string value;
};

// The actions as kavrelremote_clock numbers them.
enum Action : uint32_t { kRead = 0, kChoose = 1, kAdvance = 2, kRunUntil = 3, kRunUntilIdle = 4 };

using RemoteClock = int32_t (*)(const char*, const char*, uint32_t, uint64_t, uint32_t*, uint64_t*,
                                uint32_t*);

int runClock(const ClockOptions& o) {
  std::string why;
  auto clock = reinterpret_cast<RemoteClock>(remoteLibraryFunction("kavrelremote_clock", &why));
  if (clock == nullptr) throw InputError(why);
  uint32_t action = kRead;
  uint64_t nanoseconds = 0;
  uint32_t isVirtual = 0;
  const bool needsValue = o.action != "now" && o.action != "idle";
  if (needsValue == o.value.empty() && o.action != "idle")
    throw UsageError(o.action == "now" ? "clock now takes no value"
                                       : "clock " + o.action + " needs a value");
  if (o.action == "choose") {
    if (o.value != "wall" && o.value != "virtual")
      throw UsageError("clock choose takes wall or virtual, not " + o.value);
    action = kChoose;
    isVirtual = o.value == "virtual" ? 1 : 0;
  } else if (o.action == "advance" || o.action == "until") {
    action = o.action == "advance" ? kAdvance : kRunUntil;
    nanoseconds = parseDuration(o.value);
  } else if (o.action == "idle") {
    action = kRunUntilIdle;
    nanoseconds = o.value.empty() ? 3600ull * 1000000000 : parseDuration(o.value);
  } else if (o.action != "now") {
    throw UsageError("clock " + o.action +
                     ": the actions are now, choose, advance, until and idle");
  }
  uint64_t now = 0;
  uint32_t idle = 0;
  const int32_t status =
      clock(o.server.c_str(), o.target.c_str(), action, nanoseconds, &isVirtual, &now, &idle);
  if (status < 0) throw ExportFailure("kavrelremote_clock", status, "", simLastErrorText());
  std::cout << o.target << ": " << (isVirtual ? "virtual clock at " : "wall clock, ")
            << clockSeconds(now) << (isVirtual ? "" : " since the target was made") << '\n';
  if (action == kRunUntilIdle && !idle)
    std::cout << "not idle: something is still due after " << clockSeconds(nanoseconds) << '\n';
  return 0;
}

}  // namespace

Subcommand addClockCommand(CLI::App& app) {
  CLI::App* sub =
      app.add_subcommand("clock", "Read, choose or move the clock of a target on a target server");
  auto o = std::make_shared<ClockOptions>();
  sub->add_option("--server", o->server,
                  "The target server: kavrel+unix://PATH (kavrel+unix:// for the default socket) "
                  "or kavrel://HOST:PORT")
      ->required();
  sub->add_option("TARGET", o->target, "The target's name on the server")->required();
  sub->add_option("ACTION", o->action,
                  "now (the default), choose wall|virtual, advance DURATION, until TIME, idle "
                  "[LIMIT]; 10ms, 2s, 500us (ms alone)");
  sub->add_option("VALUE", o->value, "The action's value");
  return {sub, [o] { return runClock(*o); }};
}

}  // namespace kavrel_cli
