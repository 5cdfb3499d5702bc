/*
 * Sends each clock request one of two ways, depending on whether address_ is empty: to the sim
 * functions of this process, or through remote(), which passes every action to a single library
 * function by number. The constructors settle the choice and the other methods only test it.
 * Locally, changing the clock and reporting it are two steps, with read() run after the change;
 * remotely, one call does both.
 */
#include "target_clock.h"

#include "failure.h"
#include "remote_library.h"
#include "sim_bridge.h"
#include "values.h"

namespace kavrel_cli {

namespace {

// The actions as kavrelremote_clock numbers them.
enum Action : uint32_t { kRead = 0, kChoose = 1, kAdvance = 2, kRunUntil = 3, kRunUntilIdle = 4 };

using RemoteClock = int32_t (*)(const char*, const char*, uint32_t, uint64_t, uint32_t*, uint64_t*,
                                uint32_t*);

bool isRemoteName(const std::string& resource) {
  return resource.rfind("kavrel://", 0) == 0 || resource.rfind("kavrel+unix://", 0) == 0;
}

}  // namespace

TargetClock::TargetClock(const std::string& resource) : target_(resource) {
  if (!isRemoteName(resource)) return;
  // A remote name ends with the target's name after the last '/'.
  const size_t slash = resource.rfind('/');
  address_ = resource.substr(0, slash);
  target_ = resource.substr(slash + 1);
}

TargetClock::TargetClock(const std::string& address, const std::string& target)
    : address_(address), target_(target) {}

ClockState TargetClock::remote(uint32_t action, uint64_t nanoseconds, bool isVirtual) const {
  std::string why;
  auto clock = reinterpret_cast<RemoteClock>(remoteLibraryFunction("kavrelremote_clock", &why));
  if (clock == nullptr) throw InputError(why);
  // mode goes in as the wanted clock and comes back as the one reported, so the state is built
  // from it and not from isVirtual. Actions other than kChoose pass false here.
  uint32_t mode = isVirtual ? 1 : 0;
  uint32_t idle = 0;
  ClockState state;
  const int32_t status =
      clock(address_.c_str(), target_.c_str(), action, nanoseconds, &mode, &state.now, &idle);
  if (status < 0) throw ExportFailure("kavrelremote_clock", status, "", simLastErrorText());
  state.isVirtual = mode != 0;
  state.idle = idle != 0;
  return state;
}

ClockState TargetClock::read() const {
  if (!address_.empty()) return remote(kRead, 0, false);
  const SimClock clock = simClock(target_);
  return ClockState{clock.isVirtual, clock.now, false};
}

void TargetClock::choose(bool isVirtual) const {
  if (!address_.empty())
    remote(kChoose, 0, isVirtual);
  else
    simSetClock(target_, isVirtual);
}

ClockState TargetClock::advance(uint64_t nanoseconds) const {
  if (!address_.empty()) return remote(kAdvance, nanoseconds, false);
  simAdvanceClock(target_, nanoseconds);
  return read();
}

ClockState TargetClock::runUntil(uint64_t nanoseconds) const {
  if (!address_.empty()) return remote(kRunUntil, nanoseconds, false);
  simRunClockUntil(target_, nanoseconds);
  return read();
}

ClockState TargetClock::runUntilIdle(uint64_t limit) const {
  if (!address_.empty()) return remote(kRunUntilIdle, limit, false);
  const bool idle = simRunClockUntilIdle(target_, limit);
  // read() reports idle as false, so the outcome of the run has to be stored after it.
  ClockState state = read();
  state.idle = idle;
  return state;
}

std::string describeClock(const std::string& target, const ClockState& clock) {
  return target + ": " + (clock.isVirtual ? "virtual clock at " : "wall clock, ") +
         clockSeconds(clock.now) + (clock.isVirtual ? "" : " since the target was made");
}

}  // namespace kavrel_cli
