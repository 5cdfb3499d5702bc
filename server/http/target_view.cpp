/*
 * Turns the state of the targets into JSON for the web view and carries out its writes. Queries
 * about one target look it up afresh through find; the bitfile's cached description then names its
 * registers, FIFOs and interrupts. Reads and writes on the target go through onTarget, which
 * borrows one open session and runs requests with carryOut, so without an open session they have
 * nothing to act on. Counters, holders and events come from the activity record, to which the
 * view's own writes are added.
 */
#include "target_view.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "call_record.h"
#include "kavrel_sim/kavrel_sim.h"
#include "operations.h"
#include "sim_functions.h"
#include "trevodevenum/element_types.h"

namespace kavrel_server {
namespace wire = kavrel::wire::v1;
using trevo::ElementType;

namespace {

// The property type code of U64 values.
constexpr int32_t kU64Code = [] {
  int32_t code = -1;
#define KAVREL_WEB_U64_CODE_(Suffix, CType, number) \
  if (std::string_view(#Suffix) == "U64") code = number;
  KAVREL_FOR_EACH_FIFO_PROPERTY_TYPE(KAVREL_WEB_U64_CODE_)
#undef KAVREL_WEB_U64_CODE_
  return code;
}();

// Longer arrays are not read for the view: at 10 Hz they would cost the target
// more than looking should.
constexpr uint32_t kMaxShownElements = 1024;

int64_t millis(WallClock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

Json millisOrNull(bool present, WallClock::time_point t) {
  return present ? Json(millis(t)) : Json(nullptr);
}

std::string stateName(uint32_t state) {
  const char* name = KavrelSimImageStateName(state);
  return name != nullptr ? name : std::to_string(state);
}

// The clock the target measures time on: "wall" or "virtual".
std::string clockName(const std::string& target) {
  using GetClock = int32_t (*)(const char*, uint32_t*);
  // Looked up once and kept. A missing function or a failed call counts as the wall clock.
  static const GetClock getClock = simFunction<GetClock>("kavrelsim_getClock");
  uint32_t mode = kSimClockWall;
  if (getClock == nullptr || getClock(target.c_str(), &mode) < 0) return "wall";
  return mode == kSimClockVirtual ? "virtual" : "wall";
}

// The element type number of a type's name ("U32"), or nothing.
std::optional<uint32_t> typeNumber(const std::string& name) {
  for (size_t i = 0; i < trevo::kElementTypeCount; ++i)
    if (name == trevo::elementTypeName(static_cast<ElementType>(i)))
      return static_cast<uint32_t>(i);
  return std::nullopt;
}

// Calls f(value-of-CType) with the C type of the element type number.
template <typename F>
bool withCType(uint32_t type, F&& f) {
  // Each case hands f a zero of its C type, from which a generic lambda takes the type by
  // decltype. An unknown number returns false without calling f.
  switch (type) {
#define KAVREL_WEB_TYPE_CASE_(Name, CType)              \
  case static_cast<uint32_t>(ElementType::Name):        \
    f(CType{}, ElementType::Name == ElementType::Bool); \
    return true;
    KAVREL_FOR_EACH_ELEMENT_TYPE(KAVREL_WEB_TYPE_CASE_)
#undef KAVREL_WEB_TYPE_CASE_
  }
  return false;
}

// A value as JSON: Bool as true/false; 64-bit integers as decimal text, which
// JavaScript numbers would round; the rest as numbers.
template <typename C>
Json valueJson(C v, bool isBool) {
  if (isBool) return v != 0;
  // A JavaScript number would turn 9007199254740993 into 9007199254740992. Floats that are not
  // finite also become text, since JSON has no number for them.
  if constexpr (std::is_integral_v<C> && sizeof(C) == 8)
    return std::to_string(v);
  else if constexpr (std::is_floating_point_v<C>)
    return std::isfinite(v) ? Json(v) : Json(std::to_string(v));
  else
    return Json(v);
}

// A value from JSON (a number, true/false, or decimal or 0x-hexadecimal text)
// into C, or false when it is none or out of C's range.
template <typename C>
bool valueFrom(const Json& j, bool isBool, C* out) {
  if (isBool) {
    if (j.is_boolean())
      *out = j.get<bool>() ? 1 : 0;
    else if (j.is_number_integer() && (j.get<int64_t>() == 0 || j.get<int64_t>() == 1))
      *out = static_cast<C>(j.get<int64_t>());
    else
      return false;
    return true;
  }
  if constexpr (std::is_floating_point_v<C>) {
    if (!j.is_number()) return false;
    *out = static_cast<C>(j.get<double>());
    return true;
  } else {
    std::string text;
    // Numbers are turned back into text so that both forms pass the same parsing and range check
    // below.
    if (j.is_number_integer()) {
      text = j.dump();
    } else if (j.is_string()) {
      text = j.get<std::string>();
    } else {
      return false;
    }
    if (text.empty()) return false;
    // strtoll and strtoull set errno on overflow but do not clear it, so an old value would look
    // like a failure.
    errno = 0;
    char* end = nullptr;
    // The sign chooses the parser, because strtoull accepts "-1" and wraps it to a huge value.
    // With strtoll, -1 for an unsigned type falls below its minimum of 0 and is refused.
    const bool negative = text[0] == '-';
    if (negative) {
      const long long v = std::strtoll(text.c_str(), &end, 0);
      if (errno != 0 || *end != 0 || v < static_cast<long long>(std::numeric_limits<C>::min()))
        return false;
      *out = static_cast<C>(v);
    } else {
      // Base 0 takes the base from the text: 0x10 gives 16, 010 gives 8. Text left over at end, as
      // in 12a, is refused, and so is 256 for an 8-bit unsigned type.
      const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
      if (errno != 0 || *end != 0 ||
          v > static_cast<unsigned long long>(std::numeric_limits<C>::max()))
        return false;
      *out = static_cast<C>(v);
    }
    return true;
  }
}

Json refusal(const std::string& text) {
  return Json{{"error", text}};
}

}  // namespace

// One target as listed() found it. image, bitfile, signature and state count only while loaded is
// set; the listing from held sessions fills just name, exists and sessions.
struct TargetView::Listed {
  std::string name;
  std::string description;
  bool declared = false;
  bool exists = false;
  bool loaded = false;
  std::string image;
  std::string bitfile;
  std::string signature;
  uint32_t state = 0;
  uint32_t sessions = 0;
};

TargetView::TargetView(HostedSessions& sessions, Activity& activity, const BitfilePaths& bitfiles)
    : sessions_(sessions), activity_(activity), bitfiles_(bitfiles) {}

std::vector<TargetView::Listed> TargetView::listed() {
  std::vector<Listed> out;
  using List = int32_t (*)(KavrelSimTargetVisitor, void*);
  static const List list = simFunction<List>("kavrelsim_listTargets");
  if (list != nullptr) {
    list(
        [](const KavrelSimTargetInfo* t, void* context) {
          // The strings are copied during the visit, so nothing here depends on what t points to
          // afterwards.
          Listed l;
          l.name = t->name;
          l.description = t->description;
          l.declared = t->declared != 0;
          l.exists = t->exists != 0;
          l.loaded = t->loaded != 0;
          l.image = t->image;
          l.bitfile = t->bitfile;
          l.signature = t->signature;
          l.state = t->state;
          l.sessions = t->sessions;
          static_cast<std::vector<Listed>*>(context)->push_back(std::move(l));
        },
        &out);
    return out;
  }
  // Without the simulated target: the targets the server holds sessions of.
  std::map<std::string, Listed> held;
  for (const auto& s : sessions_.all()) {
    // Sessions opened under either form of the name add to one entry: one with the prefix and one
    // without give sessions = 2.
    Listed& l = held[bareTargetName(s->target())];
    l.name = bareTargetName(s->target());
    l.exists = true;
    ++l.sessions;
  }
  for (auto& [name, l] : held) out.push_back(std::move(l));
  return out;
}

std::optional<TargetView::Listed> TargetView::find(const std::string& name) {
  for (Listed& l : listed())
    if (l.name == name) return std::move(l);
  return std::nullopt;
}

Json TargetView::overview(const Listed& t) {
  auto textOrNull = [](bool present, const std::string& text) {
    return present ? Json(text) : Json(nullptr);
  };
  Json j;
  j["name"] = t.name;
  j["declared"] = t.declared;
  j["description"] = textOrNull(t.declared, t.description);
  j["exists"] = t.exists;
  // What belongs to an image is null unless one is loaded. For a bitfile path without a slash
  // rfind gives npos, and npos + 1 wraps to 0, so the whole name stays.
  j["image"] = textOrNull(t.loaded, t.image);
  // The file's name only: the server's folders are its own business.
  j["bitfile"] = textOrNull(t.loaded, t.bitfile.substr(t.bitfile.rfind('/') + 1));
  j["signature"] = textOrNull(t.loaded, t.signature);
  j["state"] = textOrNull(t.loaded, stateName(t.state));
  j["sessions"] = t.sessions;
  // Every target the server serves today is the simulated target's.
  j["provider"] = "sim";
  j["clock"] = clockName(t.name);
  Json holders = Json::array();
  // One entry for each session the activity record gives for the target, joined with its client's
  // identity. waitingMs is null rather than 0 when no call is in progress.
  for (const SessionCalls& s : activity_.sessions(t.name)) {
    const ClientIdentity who = activity_.client(s.client);
    holders.push_back(
        {{"session", s.id},
         {"pid", who.pid},
         {"user", who.user},
         {"host", who.host},
         {"peer", who.peer},
         {"since", millis(s.since)},
         {"lastCall", textOrNull(!s.lastCall.empty(), s.lastCall)},
         {"lastCallAt", millisOrNull(!s.lastCall.empty(), s.lastCallAt)},
         {"callInProgress", textOrNull(!s.callInProgress.empty(), s.callInProgress)},
         {"waitingMs", s.callInProgress.empty() ? Json(nullptr) : Json(s.waited.count())}});
  }
  j["holders"] = std::move(holders);
  return j;
}

// Gives a reference into the cache that callers use after the lock is gone, so entries must stay
// in place once added.
const Json& TargetView::description(const Listed& t) {
  static const Json none =
      Json{{"registers", Json::array()}, {"fifos", Json::array()}, {"interrupts", Json::array()}};
  if (!t.loaded || t.bitfile.empty()) return none;
  // The signature is part of the key, so a bitfile replaced at the same path by one with another
  // signature is described anew.
  const std::string key = t.bitfile + '\n' + t.signature;
  // Held through the describing too, so two pages that ask at once do not both do the work.
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = descriptions_.find(key);
  if (found != descriptions_.end()) return found->second;
  using Describe = int32_t (*)(const char*, KavrelSimDescriptionReceiver, void*);
  static const Describe describe = simFunction<Describe>("kavrelsim_describeBitfile");
  // Starting from empty lists keeps all three parts present as arrays. Text that does not parse is
  // discarded without an exception, and the empty result is cached as well.
  Json described = none;
  if (describe != nullptr) {
    std::string text;
    describe(
        t.bitfile.c_str(),
        [](const char* json, size_t length, void* context) {
          static_cast<std::string*>(context)->assign(json, length);
        },
        &text);
    const Json parsed = Json::parse(text, nullptr, false);
    if (parsed.is_object())
      for (const char* part : {"registers", "fifos", "interrupts"})
        if (parsed.contains(part) && parsed[part].is_array()) described[part] = parsed[part];
  }
  return descriptions_.emplace(key, std::move(described)).first->second;
}

Json TargetView::targets() {
  Json list = Json::array();
  for (const Listed& t : listed()) list.push_back(overview(t));
  return Json{{"targets", std::move(list)}};
}

std::optional<Json> TargetView::target(const std::string& name) {
  const std::optional<Listed> t = find(name);
  if (!t) return std::nullopt;
  Json j = overview(*t);
  const Json& d = description(*t);
  for (const char* part : {"registers", "fifos", "interrupts"}) j[part] = d[part];
  return j;
}

// Runs each at most once, with a function that sends one request through an open session of the
// target; false when there is none.
template <typename Each>
bool TargetView::onTarget(const std::string& name, Each&& each) {
  // The view's threads take part in a target's virtual clock only while they
  // call into it: looking must not hold the clock still.
  using Visits = void (*)(uint32_t);
  static const Visits visits = simFunction<Visits>("kavrelsim_setThreadClockVisits");
  if (visits != nullptr) visits(1);
  for (const auto& s : sessions_.all()) {
    if (bareTargetName(s->target()) != name) continue;
    // Keeps the session's object from being given up until each returns. A session that is already
    // closing is passed over for the next one.
    SessionUse use(s);
    if (!use) continue;
    const std::atomic<bool> notStopping{false};
    // Only operations that never wait go through here, so the context is never asked.
    const WaitEnd end{*s, &noCall_, notStopping};
    // The request is taken by value: the session number is set on a copy, and the caller's request
    // stays as it was.
    each([&](wire::Request request) {
      request.set_session(s->id());
      wire::Reply reply;
      carryOut(*s, request, &reply, end, bitfiles_);
      return reply;
    });
    return true;
  }
  return false;
}

std::optional<Json> TargetView::live(const std::string& name) {
  const std::optional<Listed> t = find(name);
  if (!t) return std::nullopt;
  const Json& d = description(*t);
  const TargetCounts counts = activity_.counts(name);
  Json j;
  j["at"] = millis(WallClock::now());
  j["state"] = t->loaded ? Json(stateName(t->state)) : Json(nullptr);
  j["sessions"] = t->sessions;
  j["holders"] = overview(*t)["holders"];
  // depth, fill and started begin as null and stay so when no session is open; the moved count
  // comes from the activity record and needs none.
  Json fifos = Json::array();
  for (const Json& f : d["fifos"]) {
    const uint32_t number = f.value("number", 0u);
    auto moved = counts.fifoElements.find(number);
    fifos.push_back({{"number", number},
                     {"name", f.value("name", "")},
                     {"depth", nullptr},
                     {"fill", nullptr},
                     {"started", nullptr},
                     {"elementsMoved", moved == counts.fifoElements.end() ? 0 : moved->second}});
  }
  // The ring's own counters, read through a session of the target: the server's
  // memory, not a register of the target.
  onTarget(name, [&](auto call) {
    for (Json& f : fifos) {
      auto property = [&](uint32_t which) -> Json {
        wire::Request q;
        q.set_op(wire::OP_GET_FIFO_PROPERTY);
        // The arguments are the FIFO's number, the property, the value's type code and its size of
        // 8 bytes; the size check on the reply keeps memcpy within the data.
        for (uint64_t a : {uint64_t{f["number"].get<uint32_t>()}, uint64_t{which},
                           uint64_t{static_cast<uint32_t>(kU64Code)}, uint64_t{8}})
          q.add_arg(a);
        const wire::Reply r = call(q);
        uint64_t v = 0;
        if (r.code() < 0 || r.data().size() != sizeof v) return nullptr;
        std::memcpy(&v, r.data().data(), sizeof v);
        return v;
      };
      f["depth"] = property(kSimFifoPropertyDepth);
      f["fill"] = property(kSimFifoPropertyElementsQueued);
      const Json started = property(kSimFifoPropertyStarted);
      f["started"] = started.is_null() ? Json(nullptr) : Json(started.get<uint64_t>() != 0);
    }
  });
  j["fifos"] = std::move(fifos);
  Json interrupts = Json::array();
  for (const Json& i : d["interrupts"]) {
    const uint32_t number = i.value("number", 0u);
    // The counters are indexed by number, so the test against 32 keeps the index in range; a
    // higher number shows 0.
    interrupts.push_back({{"number", number},
                          {"name", i.value("name", "")},
                          {"count", number < 32 ? counts.interrupts[number] : 0}});
  }
  j["interrupts"] = std::move(interrupts);
  return j;
}

std::optional<Json> TargetView::registerValues(const std::string& name) {
  const std::optional<Listed> t = find(name);
  if (!t) return std::nullopt;
  const Json& d = description(*t);
  Json values = Json::object();
  const bool read = onTarget(name, [&](auto call) {
    for (const Json& reg : d["registers"]) {
      // A register of unknown type is left out; one that is too long or fails to read keeps its
      // name with an error in place of the value.
      const std::optional<uint32_t> type = typeNumber(reg.value("type", ""));
      if (!type) continue;
      const uint32_t length = reg.value("length", 1u);
      Json& value = values[reg.value("name", "")];
      if (length > kMaxShownElements) {
        value = Json{{"error", "an array of more than " + std::to_string(kMaxShownElements) +
                                   " elements is not shown"}};
        continue;
      }
      wire::Request q;
      q.set_op(length == 1 ? wire::OP_READ_REGISTER : wire::OP_READ_ARRAY);
      q.set_type(*type);
      for (uint64_t a : {uint64_t{reg.value("offset", 0u)}, uint64_t{0}, uint64_t{length}})
        q.add_arg(a);
      const wire::Reply r = call(q);
      if (r.code() < 0) {
        value = Json{{"error", statusText(r.code())}};
        continue;
      }
      withCType(*type, [&](auto zero, bool isBool) {
        using C = decltype(zero);
        // The count comes from the reply's size, so 12 bytes of a 4-byte type give 3 elements
        // whatever length says. memcpy is used since the bytes need not be aligned for C.
        const size_t count = r.data().size() / sizeof(C);
        auto at = [&](size_t i) {
          C v;
          std::memcpy(&v, r.data().data() + i * sizeof(C), sizeof v);
          return valueJson(v, isBool);
        };
        if (length == 1 && count == 1) {
          value = at(0);
        } else {
          value = Json::array();
          for (size_t i = 0; i < count; ++i) value.push_back(at(i));
        }
      });
    }
  });
  // An existing target without a session is an answer with an error; nothing is returned only when
  // the target itself is gone.
  if (!read) return Json{{"registers", nullptr}, {"error", "no open session of this target"}};
  return Json{{"registers", std::move(values)}};
}

std::optional<Json> TargetView::events(const std::string& name, uint64_t after) {
  if (!find(name)) return std::nullopt;
  Json list = Json::array();
  for (const TargetEvent& e : activity_.events(name, after))
    list.push_back(
        {{"sequence", e.sequence}, {"at", millis(e.at)}, {"kind", e.kind}, {"text", e.text}});
  return Json{{"events", std::move(list)}};
}

// Checks in order that the target and register exist (404), that it is a control (403), that type
// and value fit (400), that a session is open (409) and that the write succeeded (502). Nothing is
// sent before the value has been checked.
WriteOutcome TargetView::writeRegister(const std::string& name, const std::string& regName,
                                       const Json& value) {
  const std::optional<Listed> t = find(name);
  if (!t) return {404, refusal("no such target")};
  const Json* reg = nullptr;
  // reg points into the cached description, not into a copy, so it stays valid after the loop.
  for (const Json& r : description(*t)["registers"])
    if (r.value("name", "") == regName) reg = &r;
  if (reg == nullptr) return {404, refusal("no register of that name")};
  if (reg->value("kind", "") != "control") return {403, refusal("only controls can be written")};
  const std::optional<uint32_t> type = typeNumber(reg->value("type", ""));
  const uint32_t length = reg->value("length", 1u);
  if (!type) return {400, refusal("a register of a type the view cannot write")};
  wire::Request q;
  q.set_op(length == 1 ? wire::OP_WRITE_REGISTER : wire::OP_WRITE_ARRAY);
  q.set_type(*type);
  for (uint64_t a : {uint64_t{reg->value("offset", 0u)}, uint64_t{0}, uint64_t{length}})
    q.add_arg(a);
  bool valid = true;
  withCType(*type, [&](auto zero, bool isBool) {
    using C = decltype(zero);
    std::vector<C> values;
    // A register of length 1 takes a bare value or an array of one; a longer one needs exactly
    // length items, so 3 values for 4 elements are refused.
    if (length == 1 && !value.is_array()) {
      C v{};
      valid = valueFrom(value, isBool, &v);
      values.push_back(v);
    } else if (value.is_array() && value.size() == length) {
      for (const Json& item : value) {
        C v{};
        // Once an item fails, valid stays false and the rest are not converted; the data set below
        // is then dropped with q.
        valid = valid && valueFrom(item, isBool, &v);
        values.push_back(v);
      }
    } else {
      valid = false;
    }
    q.set_data(values.data(), values.size() * sizeof(C));
  });
  if (!valid)
    return {400, refusal("the value does not fit the register's type " + reg->value("type", "") +
                         (length == 1 ? "" : " and length " + std::to_string(length)))};
  int32_t code = 0;
  if (!onTarget(name, [&](auto call) { code = call(q).code(); }))
    return {409, refusal("no open session of this target")};
  activity_.event(name, code < 0 ? "failure" : "write",
                  "the web view wrote " + regName + ": " + statusText(code));
  // A negative code is a failure; a positive one goes back with 200, and the page sees the code.
  if (code < 0) return {502, Json{{"error", statusText(code)}, {"code", code}}};
  return {200, Json{{"code", code}}};
}

WriteOutcome TargetView::controlFifo(const std::string& name, uint32_t fifo, bool start) {
  const std::optional<Listed> t = find(name);
  if (!t) return {404, refusal("no such target")};
  bool declared = false;
  // Numbers outside the bitfile's description are refused here, before a request is built.
  for (const Json& f : description(*t)["fifos"]) declared |= f.value("number", ~0u) == fifo;
  if (!declared) return {404, refusal("no FIFO of that number")};
  wire::Request q;
  q.set_op(start ? wire::OP_START_FIFO : wire::OP_STOP_FIFO);
  q.add_arg(fifo);
  int32_t code = 0;
  if (!onTarget(name, [&](auto call) { code = call(q).code(); }))
    return {409, refusal("no open session of this target")};
  activity_.event(name, code < 0 ? "failure" : "fifo",
                  std::string("the web view ") + (start ? "started" : "stopped") + " FIFO " +
                      std::to_string(fifo) + ": " + statusText(code));
  if (code < 0) return {502, Json{{"error", statusText(code)}, {"code", code}}};
  return {200, Json{{"code", code}}};
}

}  // namespace kavrel_server
