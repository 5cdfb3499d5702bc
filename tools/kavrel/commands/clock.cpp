// kavrel clock: a hosted target's clock on a target server, read, chosen or moved.
#include <iostream>
#include <memory>

#include "commands/commands.h"
#include "failure.h"
#include "target_clock.h"
#include "values.h"

namespace kavrel_cli {

namespace {

struct ClockOptions {
  std::string server;
  std::string target;
  std::string action = "now";
  std::string value;
};

int runClock(const ClockOptions& o) {
  const TargetClock clock(o.server, o.target);
  const bool takesValue = o.action != "now";
  if (!takesValue && !o.value.empty()) throw UsageError("clock now takes no value");
  if (takesValue && o.action != "idle" && o.value.empty())
    throw UsageError("clock " + o.action + " needs a value");
  ClockState state;
  if (o.action == "now") {
    state = clock.read();
  } else if (o.action == "choose") {
    if (o.value != "wall" && o.value != "virtual")
      throw UsageError("clock choose takes wall or virtual, not " + o.value);
    clock.choose(o.value == "virtual");
    state = clock.read();
  } else if (o.action == "advance") {
    state = clock.advance(parseDuration(o.value));
  } else if (o.action == "until") {
    state = clock.runUntil(parseDuration(o.value));
  } else if (o.action == "idle") {
    const uint64_t limit = o.value.empty() ? 3600ull * 1000000000 : parseDuration(o.value);
    state = clock.runUntilIdle(limit);
    if (!state.idle)
      std::cout << "not idle: something is still due after " << clockSeconds(limit) << '\n';
  } else {
    throw UsageError("clock " + o.action +
                     ": the actions are now, choose, advance, until and idle");
  }
  std::cout << describeClock(o.target, state) << '\n';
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
