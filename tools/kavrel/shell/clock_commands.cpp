// Shell commands for the target's clock: read it, and move a virtual one on.
#include "failure.h"
#include "shell/shell.h"
#include "target_clock.h"
#include "values.h"

namespace kavrel_cli {

namespace {

void clockCommand(ShellContext& c, const Words& w) {
  const TargetClock clock(c.requireSession().resource());
  const std::string what = w.size() > 1 ? w[1] : "now";
  ClockState state;
  if (what == "now") {
    if (w.size() > 2) throw UsageError("clock now takes nothing more");
    state = clock.read();
  } else if (what == "advance" || what == "until") {
    if (w.size() != 3) throw UsageError("usage: clock " + what + " DURATION");
    const uint64_t t = parseDuration(w[2]);
    state = what == "advance" ? clock.advance(t) : clock.runUntil(t);
  } else if (what == "idle") {
    if (w.size() > 3) throw UsageError("usage: clock idle [LIMIT]");
    const uint64_t limit = w.size() > 2 ? parseDuration(w[2]) : 3600ull * 1000000000;
    state = clock.runUntilIdle(limit);
    if (!state.idle)
      c.out << "not idle: something is still due after " << clockSeconds(limit) << '\n';
  } else {
    throw UsageError("clock " + what + ": the clock commands are now, advance, until and idle");
  }
  c.out << describeClock(clock.name(), state) << '\n';
}

}  // namespace

void addClockCommands(CommandTable& table) {
  table.add({"clock", "[now|advance DURATION|until TIME|idle [LIMIT]]",
             "show the target's clock, or move a virtual one on (10ms, 2s, 500us; ms alone)", 0, 3,
             clockCommand});
}

}  // namespace kavrel_cli
