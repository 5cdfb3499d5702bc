/*
 * Replays one recorded call on a live session object. invokeRecorded looks up the operation's
 * name, checks the object's interface version and switches to that operation's case, which hands a
 * member pointer to invoke. There a tuple of Holders, one per parameter, is filled by prepare from
 * the recorded arguments, the member is called with them, and its result and outputs are encoded
 * into an Outcome. The holders own the memory the rebuilt pointers lead to, so they must outlive
 * both the call and the encoding of its outputs.
 */
#include "call_invoker.h"

#include <cstring>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "trevodevenum/session_operation_info.h"

namespace kavrel_record {
namespace {

using trevo::SessionOp;

// What one rebuilt argument points at.
template <typename T>
struct Holder {
  using Pointee = std::remove_cv_t<std::remove_pointer_t<T>>;
  using Scalar = std::conditional_t<std::is_arithmetic_v<Pointee> || std::is_pointer_v<Pointee>,
                                    Pointee, char>;
  // Null or zero until prepare sets it. It may point into text, bytes or scalar of this same
  // holder, so a filled holder must not be copied or moved.
  T arg{};
  std::string text;
  std::vector<uint8_t> bytes;
  // Room for one output value. The type falls back to char where the pointee is neither arithmetic
  // nor a pointer, since a void member could not be declared.
  Scalar scalar{};
};

// A missing, negative or non-integer member counts as 0.
uint64_t numberArg(const RecordedCall& call, const char* name) {
  const Json& j = call.args.contains(name) ? call.args[name] : Json();
  return j.is_number_unsigned() ? j.get<uint64_t>() : 0;
}

// Fills h for one parameter in the way roleOf picks from its type and name. The result is false,
// with *problem set, in one case: input data that decodeData cannot restore. The constexpr tests
// inside the cases are needed because the whole switch is compiled for each T, also where a case
// makes no sense for it.
template <typename T>
bool prepare(Holder<T>& h, std::string_view name, const RecordedCall& call,
             oxerr::CallStatus* status, std::string* problem) {
  using Pointee = typename Holder<T>::Pointee;
  if constexpr (std::is_same_v<T, oxerr::CallStatus*>) {
    // The call reports into the caller's fresh status, not into anything recorded.
    h.arg = status;
    return true;
  } else {
    const std::string key(name);
    const Json recorded = call.args.contains(key) ? call.args[key] : Json();
    switch (roleOf<T>(name)) {
      case Role::Value:
        if constexpr (!std::is_pointer_v<T>) h.arg = jsonValue<T>(recorded);
        return true;
      case Role::Text:
        if constexpr (std::is_same_v<T, const char*>) {
          if (recorded.is_string()) {
            h.text = recorded.get<std::string>();
            h.arg = h.text.c_str();
          }
        }
        return true;
      case Role::InBuffer:
        if constexpr (std::is_pointer_v<T>) {
          // h.arg is still null here, so a buffer recorded as null is sent as null.
          if (recorded.is_null()) return true;
          if (!decodeData(recorded, &h.bytes)) {
            *problem = "the recording holds only a digest of the " + key +
                       " this call sends; record with --data full to replay it";
            return false;
          }
          h.arg = reinterpret_cast<T>(h.bytes.data());
        }
        return true;
      case Role::OutBuffer:
        if constexpr (std::is_pointer_v<T>) {
          // The parameter named "value" takes its length in bytes from "size". Others take count
          // times the element size, which for a void pointer is an argument too: a uint32_t
          // pointer with count 10 gets 10 * 4 + 1 = 41 bytes.
          size_t size = numberArg(call, "size");
          if (name != "value") {
            const size_t elementSize =
                std::is_void_v<Pointee>
                    ? numberArg(call, "elementSize")
                    : sizeof(std::conditional_t<std::is_void_v<Pointee>, char, Pointee>);
            size = numberArg(call, "count") * elementSize;
          }
          h.bytes.assign(size + 1, 0);  // never empty, so that the pointer is never null
          h.arg = reinterpret_cast<T>(h.bytes.data());
        }
        return true;
      case Role::OutValue:
      case Role::OutRegion:
        if constexpr (std::is_pointer_v<T> && !std::is_void_v<Pointee>) {
          // An output the program passed as null stays null.
          if (!call.out.contains(key) || !call.out[key].is_null()) h.arg = &h.scalar;
        }
        return true;
      case Role::Ignored:
        // Raw words and untyped pointers point at zeroed room, never at nothing.
        if constexpr (std::is_pointer_v<T>) {
          h.bytes.assign(256, 0);
          h.arg = reinterpret_cast<T>(h.bytes.data());
        } else {
          h.bytes.assign(256, 0);
          h.arg = static_cast<T>(reinterpret_cast<uintptr_t>(h.bytes.data()));
        }
        return true;
    }
    return true;
  }
}

// Searching backwards from position 0 can match at the start alone, so this is a prefix test. It
// has to agree with the test of the same name in recording_session.cpp, or replayed outputs would
// be encoded by another rule than the recorded ones.
bool readsARegion(const std::string& op) {
  return op.rfind("acquireFifoRead", 0) == 0;
}

template <typename C, typename R, typename... P, size_t... I>
Outcome invokeWith(C* object, R (C::*member)(P...), const std::vector<std::string_view>& names,
                   const RecordedCall& call, const DataPolicy& policy, std::index_sequence<I...>) {
  Outcome outcome;
  oxerr::CallStatus status = oxerr::makeShortStatus();
  std::tuple<Holder<P>...> holders;
  // A parameter past the end of the names gets an empty one; prepare knows a status parameter by
  // its type, before it looks at the name.
  [[maybe_unused]] const auto nameAt = [&](size_t i) {
    return i < names.size() ? names[i] : std::string_view();
  };
  // The fold runs left to right and stops at the first failure, so problem keeps that reason and
  // the object is not called.
  const bool ready =
      (prepare(std::get<I>(holders), nameAt(I), call, &status, &outcome.problem) && ...);
  if (!ready) return outcome;
  outcome.called = true;
  constexpr bool reports = (std::is_same_v<P, oxerr::CallStatus*> || ...);
  try {
    if constexpr (std::is_void_v<R>) {
      (object->*member)(std::get<I>(holders).arg...);
    } else {
      R result = (object->*member)(std::get<I>(holders).arg...);
      if constexpr (std::is_same_v<R, trevo::IFpgaSession*>) {
        // The recording holds a session number here, which a replay cannot reproduce from a
        // pointer, so the result says just whether a session came back. The child is not released
        // here: it passes to whoever takes the Outcome.
        outcome.child = result;
        outcome.result = result != nullptr;
      } else if constexpr (std::is_same_v<R, trevo::ITraditionalSession*>) {
        // The replay has no use for it: given back at once.
        outcome.result = result != nullptr;
        if (result != nullptr) result->release();
      } else {
        outcome.result = resultJson(result, policy);
      }
    }
  } catch (...) {
    // After an exception the status, result and out members keep their defaults.
    outcome.threw = true;
    return outcome;
  }
  outcome.status = reports ? status.code : 0;
  // Described after the call from the same pointers, so that outputs reads what the operation left
  // in the holders.
  const CallSlots slots = describeCall(names, std::get<I>(holders).arg...);
  outcome.out = slots.outputs(outcome.status, readsARegion(call.op), policy);
  return outcome;
}

template <typename C, typename R, typename... P>
Outcome invoke(C* object, R (C::*member)(P...), const std::vector<std::string_view>& names,
               const RecordedCall& call, const DataPolicy& policy) {
  return invokeWith(object, member, names, call, policy, std::index_sequence_for<P...>());
}

// An entry's index in kSessionOperations is cast to its SessionOp, so the table and the enum must
// keep the same order.
const std::unordered_map<std::string, SessionOp>& operationsByName() {
  // Allocated once and never freed, so the map is still there for calls made during static
  // destruction.
  static const auto* byName = [] {
    auto* map = new std::unordered_map<std::string, SessionOp>;
    for (size_t i = 0; i < trevo::kSessionOpCount; ++i)
      (*map)[trevo::kSessionOperations[i].name] = static_cast<SessionOp>(i);
    return map;
  }();
  return *byName;
}

}  // namespace

#define KAVREL_REPLAY_CLASS_0 trevo::IFpgaSession
#define KAVREL_REPLAY_CLASS_1 trevo::IFpgaSession1
#define KAVREL_REPLAY_CLASS_2 trevo::IFpgaSession2
#define KAVREL_REPLAY_CLASS_3 trevo::IFpgaSession3
// One case per listed operation. Pasting its version onto KAVREL_REPLAY_CLASS_ picks the interface
// that declares the member, and the argument names are parsed on the first use of the case.
#define KAVREL_REPLAY_CASE_(name, Return, Parameters, Arguments, reporting, version, ...) \
  case SessionOp::name: {                                                                 \
    static const std::vector<std::string_view> names = argumentNames(#Arguments);         \
    return invoke(static_cast<KAVREL_REPLAY_CLASS_##version*>(object),                    \
                  &KAVREL_REPLAY_CLASS_##version::name, names, call, policy);             \
  }

Outcome invokeRecorded(trevo::IFpgaSession* object, const RecordedCall& call,
                       const DataPolicy& policy) {
  const auto found = operationsByName().find(call.op);
  if (found == operationsByName().end()) {
    Outcome unknown;
    unknown.problem = "\"" + call.op + "\" is not an operation of a session object";
    return unknown;
  }
  const int32_t version = trevo::sessionOperation(found->second).version;
  // Must come before the switch, whose static_cast to the versioned interface checks nothing. An
  // operation of version 2 on an object that answers 1 ends here, uncalled.
  if (version > 0 && object->getInterfaceVersion() < version) {
    Outcome old;
    old.problem = "this target's session objects have interface version " +
                  std::to_string(object->getInterfaceVersion()) + ", and " + call.op +
                  " needs version " + std::to_string(version);
    return old;
  }
  switch (found->second) {
    TREVO_FOR_EACH_SESSION_OPERATION(KAVREL_REPLAY_CASE_)
    case SessionOp::kCount:
      break;
  }
  return Outcome{};
}

}  // namespace kavrel_record
