/*
 * Paces one page's event stream: each next() after the first sleeps until a deadline or for 100
 * ms, then returns what has fallen due or a comment. The first call gives the target's description
 * at once and sets both deadlines to now, so the first state follows without delay. Counters kept
 * from one state event to the next yield the rates. An empty string ends the stream.
 */
#include "live_stream.h"

#include <algorithm>
#include <thread>

namespace kavrel_server {

std::string serverSentEvent(const char* name, const Json& data) {
  // dump() escapes line breaks, so the data is one line.
  return std::string("event: ") + name +
         "\ndata: " + data.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n\n";
}

bool validRegisterRate(int hz) {
  return hz == 0 || hz == 1 || hz == 10;
}

LiveStream::LiveStream(TargetView& view, std::string target, int registerHz)
    : view_(view),
      target_(std::move(target)),
      registerPeriod_(registerHz > 0 ? 1000 / registerHz : 0) {}

std::string LiveStream::stateEvent() {
  std::string out = serverSentEvent("targets", view_.targets());
  if (target_.empty()) return out;
  std::optional<Json> live = view_.live(target_);
  if (!live) return "";
  const auto now = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(now - lastState_).count();
  // The first state has no earlier one to measure from, so its rates are null. After that, 4000
  // then 5000 elements half a second apart give 2000 per second.
  const bool rated = lastState_.time_since_epoch().count() != 0 && seconds > 0;
  for (Json& f : (*live)["fifos"]) {
    const uint32_t number = f["number"];
    const uint64_t moved = f["elementsMoved"];
    f["perSecond"] = rated ? Json((moved - lastMoved_[number]) / seconds) : Json(nullptr);
    lastMoved_[number] = moved;
  }
  for (Json& i : (*live)["interrupts"]) {
    const uint32_t number = i["number"];
    const uint64_t count = i["count"];
    i["perSecond"] = rated ? Json((count - lastInterrupts_[number]) / seconds) : Json(nullptr);
    lastInterrupts_[number] = count;
  }
  lastState_ = now;
  out += serverSentEvent("state", *live);
  if (std::optional<Json> events = view_.events(target_, lastEvent_)) {
    if (!(*events)["events"].empty()) {
      // Remembered so that the next state asks for events after this one.
      lastEvent_ = (*events)["events"].back()["sequence"];
      out += serverSentEvent("events", *events);
    }
  }
  return out;
}

std::string LiveStream::next() {
  using Clock = std::chrono::steady_clock;
  if (!started_) {
    started_ = true;
    nextState_ = nextRegisters_ = Clock::now();
    if (target_.empty()) return ":\n\n";
    std::optional<Json> target = view_.target(target_);
    if (!target) return "";
    return serverSentEvent("target", *target);
  }
  const bool registers = registerPeriod_.count() > 0 && !target_.empty();
  const Clock::time_point due = registers ? std::min(nextState_, nextRegisters_) : nextState_;
  // Short sleeps, so that a stop or a closed page is noticed soon.
  const Clock::time_point wake = std::min(due, Clock::now() + std::chrono::milliseconds(100));
  std::this_thread::sleep_until(wake);
  const Clock::time_point now = Clock::now();
  std::string out;
  if (now >= nextState_) {
    out += stateEvent();
    // stateEvent gives nothing only when the target is gone, as it otherwise holds the targets
    // event.
    if (out.empty()) return "";
    // After a stall the missed periods are dropped: due at 1000 ms but run at 2300, the next is
    // due at 2300, not 1500.
    nextState_ = std::max(nextState_ + kStatePeriod, now);
  }
  if (registers && now >= nextRegisters_) {
    if (std::optional<Json> values = view_.registerValues(target_))
      out += serverSentEvent("registers", *values);
    nextRegisters_ = std::max(nextRegisters_ + registerPeriod_, now);
  }
  // A comment keeps the connection's idle checks quiet between events.
  return out.empty() ? ":\n\n" : out;
}

}  // namespace kavrel_server
