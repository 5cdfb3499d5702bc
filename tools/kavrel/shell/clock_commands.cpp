// Shell commands for the target's clock: read it, and move a virtual one on.
#include "failure.h"
#include "shell/shell.h"
#include "sim_bridge.h"
#include "values.h"

namespace kavrel_cli {

namespace {

void printClock(ShellContext& c, const std::string& target) {
  const SimClock clock = simClock(target);
  c.out << target << ": " << (clock.isVirtual ? "virtual clock at " : "wall clock, ")
        << clockSeconds(clock.now) << (clock.isVirtual ? "" : " since the target was made") << '\n';
}

void clockCommand(ShellContext& c, const Words& w) {
  const std::string& target = c.requireSession().resource();
  const std::string what = w.size() > 1 ? w[1] : "now";
  if (what == "now") {
    if (w.size() > 2) throw UsageError("clock now takes nothing more");
  } else if (what == "advance" || what == "until") {
    if (w.size() != 3) throw UsageError("usage: clock " + what + " DURATION");
    const uint64_t t = parseDuration(w[2]);
    if (what == "advance")
      simAdvanceClock(target, t);
    else
      simRunClockUntil(target, t);
  } else if (what == "idle") {
    if (w.size() > 3) throw UsageError("usage: clock idle [LIMIT]");
    const uint64_t limit = w.size() > 2 ? parseDuration(w[2]) : 3600ull * 1000000000;
    if (!simRunClockUntilIdle(target, limit))
      c.out << "not idle: something is still due after " << clockSeconds(limit) << '\n';
  } else {
    throw UsageError("clock " + what + ": the clock commands are now, advance, until and idle");
  }
  printClock(c, target);
}

}  // namespace

void addClockCommands(CommandTable& table) {
  table.add({"clock", "[now|advance DURATION|until TIME|idle [LIMIT]]",
             "show the target's clock, or move a virtual one on (10ms, 2s, 500us; ms alone)", 0, 3,
             clockCommand});
}

}  // namespace kavrel_cli
