// One session operation's arguments and results as a recording holds them, and
// back: the one codec of the recording's calls, for the recorder, the replay
// and the replay provider alike.
//
// What an argument is follows from its type and its name in the list of
// session operations: a value or a text goes in as it is; a pointer named data,
// array or value is a buffer of count elements (of elementSize bytes, or size
// bytes for value), read before the call when it points to const and filled by
// it otherwise; any other pointer to a value is an output; a pointer to a
// pointer hands out a region of acquired elements. The private operations' raw
// words (a to f) and untyped pointers are neither recorded nor compared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// For the session objects expanded from the list of operations: the call
// status as an operation's body names it (null for one that reports none), and
// a parenthesised list's contents after a comma (nothing for an empty list):
// f(a KAVREL_RECORD_THEN (b, c)) is f(a, b, c).
#define KAVREL_RECORD_STATUS_OF(reporting) KAVREL_RECORD_STATUS_OF_##reporting
#define KAVREL_RECORD_STATUS_OF_Reports status
#define KAVREL_RECORD_STATUS_OF_Lifetime status
#define KAVREL_RECORD_STATUS_OF_Plain nullptr
#define KAVREL_RECORD_THEN(...) __VA_OPT__(, ) __VA_ARGS__

namespace kavrel_record {

using Json = nlohmann::ordered_json;

// How much of the data that comes back from the target a recording keeps: all of
// it, or above digestAbove bytes only its SHA-256 and length.
struct DataPolicy {
  bool digest = false;
  size_t digestAbove = 64;
};

// Data as the recording holds it: {"hex": "..."} or {"sha256": "...", "bytes": n}.
Json encodeData(const void* bytes, size_t size, const DataPolicy& policy);
// Whether data matches what the recording holds (by its bytes or their digest).
bool sameData(const Json& recorded, const void* bytes, size_t size);
// The recorded bytes; false when the recording holds only their digest.
bool decodeData(const Json& recorded, std::vector<uint8_t>* bytes);
std::string sha256Hex(const void* bytes, size_t size);

enum class Role : uint8_t { Value, Text, InBuffer, OutBuffer, OutValue, OutRegion, Ignored };

inline bool isBufferName(std::string_view name) {
  return name == "data" || name == "array" || name == "value";
}

template <typename T>
Role roleOf(std::string_view name) {
  using Pointee = std::remove_pointer_t<T>;
  // Unnamed (the call status) or a raw word of a private operation.
  if (name.size() <= 1) return Role::Ignored;
  if constexpr (std::is_same_v<T, const char*>) {
    return Role::Text;
  } else if constexpr (std::is_pointer_v<T> && std::is_pointer_v<Pointee>) {
    return Role::OutRegion;
  } else if constexpr (std::is_pointer_v<T>) {
    if (isBufferName(name)) return std::is_const_v<Pointee> ? Role::InBuffer : Role::OutBuffer;
    if constexpr (!std::is_const_v<Pointee> && !std::is_void_v<Pointee>) return Role::OutValue;
    return Role::Ignored;
  } else {
    return Role::Value;
  }
}

// A value as JSON: a number or a flag.
template <typename T>
Json valueJson(T value) {
  if constexpr (std::is_same_v<T, bool>)
    return value;
  else if constexpr (std::is_floating_point_v<T>)
    return static_cast<double>(value);
  else if constexpr (std::is_signed_v<T>)
    return static_cast<int64_t>(value);
  else
    return static_cast<uint64_t>(value);
}
template <typename T>
T jsonValue(const Json& j) {
  if (j.is_boolean()) return static_cast<T>(j.get<bool>());
  if (!j.is_number()) return T{};
  if constexpr (std::is_same_v<T, bool>)
    return j.get<int64_t>() != 0;
  else if constexpr (std::is_floating_point_v<T>)
    return static_cast<T>(j.get<double>());
  else if constexpr (std::is_signed_v<T>)
    return static_cast<T>(j.get<int64_t>());
  else
    return static_cast<T>(j.get<uint64_t>());
}

// One argument without its type: what the codec needs of it.
struct Slot {
  std::string_view name;
  Role role = Role::Ignored;
  Json value;                                      // Value, Text: the argument itself
  const void* pointer = nullptr;                   // buffers and outputs
  size_t elementSize = 0;                          // the pointee's size; 0 for untyped data
  Json (*readOut)(const void*) = nullptr;          // OutValue: the pointee as JSON
  void (*writeOut)(void*, const Json&) = nullptr;  // OutValue: sets the pointee
};

template <typename T>
Slot slotOf(std::string_view name, const T& argument) {
  Slot slot;
  slot.name = name;
  slot.role = roleOf<T>(name);
  switch (slot.role) {
    case Role::Value:
      if constexpr (!std::is_pointer_v<T>) slot.value = valueJson(argument);
      break;
    case Role::Text:
      if constexpr (std::is_same_v<T, const char*>)
        slot.value = argument != nullptr ? Json(argument) : Json();
      break;
    default:
      if constexpr (std::is_pointer_v<T>) {
        using Pointee = std::remove_cv_t<std::remove_pointer_t<T>>;
        slot.pointer = argument;
        if constexpr (!std::is_void_v<Pointee>) slot.elementSize = sizeof(Pointee);
        if constexpr (std::is_arithmetic_v<Pointee>) {
          slot.readOut = [](const void* p) { return valueJson(*static_cast<const Pointee*>(p)); };
          if constexpr (!std::is_const_v<std::remove_pointer_t<T>>)
            slot.writeOut = [](void* p, const Json& j) {
              *static_cast<Pointee*>(p) = jsonValue<Pointee>(j);
            };
        }
      }
  }
  return slot;
}

// The names of an operation's arguments from the list's text "(fifo, data)".
std::vector<std::string_view> argumentNames(const char* list);

// What one call did, as the recording holds it: its arguments before the call,
// and its outputs and data after it.
class CallSlots {
 public:
  CallSlots(const std::vector<std::string_view>& names, std::vector<Slot> slots)
      : names_(names), slots_(std::move(slots)) {}

  // The arguments: values, texts and the data sent, whole.
  Json arguments() const;
  // The outputs after a call that ended with status; region reads record the
  // region's elements.
  Json outputs(int32_t status, bool regionIsRead, const DataPolicy& policy) const;
  // The bytes a buffer slot covers: count elements, or size bytes for a value.
  size_t bufferBytes(const Slot& slot) const;
  const std::vector<Slot>& slots() const { return slots_; }

 private:
  uint64_t number(std::string_view name) const;
  bool timedOut() const;
  const std::vector<std::string_view>& names_;
  std::vector<Slot> slots_;
};

template <typename... Arguments>
CallSlots describeCall(const std::vector<std::string_view>& names, const Arguments&... arguments) {
  std::vector<Slot> slots;
  slots.reserve(sizeof...(Arguments));
  size_t i = 0;
  (slots.push_back(slotOf(i < names.size() ? names[i++] : std::string_view(), arguments)), ...);
  return CallSlots(names, std::move(slots));
}

// A result returned by value: numbers and flags as they are, a text as text (its
// digest above the policy's size), a pointer as whether it is set.
template <typename R>
Json resultJson(const R& result, const DataPolicy& policy) {
  if constexpr (std::is_same_v<R, const char*>) {
    if (result == nullptr) return Json();
    const size_t size = std::strlen(result);
    if (policy.digest && size > policy.digestAbove) return encodeData(result, size, policy);
    return Json(result);
  } else if constexpr (std::is_pointer_v<R>) {
    return result != nullptr;
  } else {
    return valueJson(result);
  }
}

}  // namespace kavrel_record
