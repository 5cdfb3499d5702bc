// The C functions of the targets' clocks (kavrel_sim.h).
#include <cstring>
#include <string>

#include "kavrel/kavrel.h"
#include "kavrel_sim/kavrel_sim.h"
#include "status.h"
#include "target.h"
#include "targets_config.h"

namespace kavrel_sim {
namespace {

// The target a clock function names: its resource name, or the server's form of it.
Target& clockTarget(const char* resource) {
  if (resource == nullptr) fail(kSimStatusInvalidArgument);
  const size_t prefix = std::strlen(KAVREL_SIM_SERVER_PREFIX);
  // Both forms lead to the same target, as the server's prefix is skipped before the name is
  // checked.
  const char* name =
      std::strncmp(resource, KAVREL_SIM_SERVER_PREFIX, prefix) == 0 ? resource + prefix : resource;
  // The message quotes at most 80 characters of the name, so a very long argument cannot swell it.
  if (!isTargetName(name))
    failWithText(kSimStatusUnknownResource,
                 "\"" + std::string(name, strnlen(name, 80)) + "\": not a simulated target's name");
  requireDeclared(name);
  return targetNamed(name);
}

// The target's clock, which must be virtual to be moved.
Clock& virtualClock(const char* resource) {
  Clock& clock = clockTarget(resource).clock();
  // Checked before any move, because on a wall clock runUntil would register a wait that the
  // virtual stepping never ends.
  if (!clock.isVirtual())
    failWithText(
        kSimStatusClockNotVirtual,
        "target " + clock.target() + " runs on the wall clock, which only the world moves");
  return clock;
}

template <typename Body>
int32_t clockCall(Body&& body) {
  // Cleared first, so that a call that succeeds does not leave an earlier call's error text
  // behind.
  setLastErrorText("");
  return guardedCode(std::forward<Body>(body));
}

}  // namespace
}  // namespace kavrel_sim

extern "C" {

using kavrel_sim::Clock;
using kavrel_sim::clockCall;

KAVREL_SIM_API int32_t kavrelsim_setClock(const char* target, uint32_t mode) {
  return clockCall([&] {
    // Other values are refused here, so the choice below can treat whatever is not virtual as
    // wall.
    if (mode != kSimClockWall && mode != kSimClockVirtual)
      kavrel_sim::fail(kSimStatusInvalidArgument);
    kavrel_sim::clockTarget(target).clock().choose(mode == kSimClockVirtual ? Clock::Mode::Virtual
                                                                            : Clock::Mode::Wall);
  });
}

KAVREL_SIM_API int32_t kavrelsim_getClock(const char* target, uint32_t* mode) {
  return clockCall([&] {
    // The output pointer is checked before the target is looked up, so a null pointer is reported
    // even when the name is wrong too.
    if (mode == nullptr) kavrel_sim::fail(kSimStatusInvalidArgument);
    *mode = kavrel_sim::clockTarget(target).clock().isVirtual() ? kSimClockVirtual : kSimClockWall;
  });
}

KAVREL_SIM_API int32_t kavrelsim_clockNow(const char* target, uint64_t* nanoseconds) {
  return clockCall([&] {
    if (nanoseconds == nullptr) kavrel_sim::fail(kSimStatusInvalidArgument);
    *nanoseconds = kavrel_sim::clockTarget(target).clock().now();
  });
}

KAVREL_SIM_API int32_t kavrelsim_advanceClock(const char* target, uint64_t nanoseconds) {
  return clockCall([&] {
    Clock& clock = kavrel_sim::virtualClock(target);
    // The step is relative: at 1000, advancing by 500 runs until 1500. A sum too large for the
    // type stops at kClockNever instead of wrapping to a time already past.
    clock.runUntil(kavrel_sim::clockAfter(clock.now(), nanoseconds));
  });
}

KAVREL_SIM_API int32_t kavrelsim_runClockUntil(const char* target, uint64_t nanoseconds) {
  // The time is absolute here; one that the clock has already reached returns at once.
  return clockCall([&] { kavrel_sim::virtualClock(target).runUntil(nanoseconds); });
}

KAVREL_SIM_API int32_t kavrelsim_runClockUntilIdle(const char* target, uint64_t limit,
                                                   uint32_t* idle) {
  return clockCall([&] {
    if (idle == nullptr) kavrel_sim::fail(kSimStatusInvalidArgument);
    // limit is a span from now: at 2000 with limit 300 the run stops at 2300 at the latest. A
    // limit of 0 gives idle 0 without waiting, even when nothing is due.
    Clock& clock = kavrel_sim::virtualClock(target);
    *idle = clock.runUntilIdle(kavrel_sim::clockAfter(clock.now(), limit)) ? 1 : 0;
  });
}

KAVREL_SIM_API int32_t kavrelsim_joinClock(const char* target) {
  // Does nothing on a wall clock or for a thread that already takes part.
  return clockCall([&] { kavrel_sim::clockTarget(target).clock().enter(); });
}

KAVREL_SIM_API int32_t kavrelsim_leaveClock(const char* target) {
  // Harmless for a thread that does not take part. If the others all wait, leaving lets time move
  // on.
  return clockCall([&] { kavrel_sim::clockTarget(target).clock().leave(); });
}

KAVREL_SIM_API int32_t kavrelsim_cycleCount(const char* target, uint64_t* cycles) {
  return clockCall([&] {
    if (cycles == nullptr) kavrel_sim::fail(kSimStatusInvalidArgument);
    kavrel_sim::Target& t = kavrel_sim::clockTarget(target);
    if (!t.cycleCount(cycles))
      kavrel_sim::failWithText(kStatusNotSupported, "target " + t.name() +
                                                        " holds no image whose model counts the "
                                                        "cycles of a design");
  });
}

KAVREL_SIM_API void kavrelsim_setThreadClockVisits(uint32_t visits) {
  // The flag belongs to the calling thread and holds for the clocks of all targets. It does not
  // remove the thread from a clock it has already entered.
  Clock::setThreadVisits(visits != 0);
}

}  // extern "C"
