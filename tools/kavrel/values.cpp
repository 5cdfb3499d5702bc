/*
 * Converts between text and typed values, with one template per direction specialised at compile
 * time by element type. Integers, counts and durations share parseMagnitude, which reads a sign
 * and a 64-bit magnitude; its callers then apply their own range. Whatever doesn't fit ends in an
 * InputError, so a returned value is exactly the one written, apart from the rounding of floating
 * values.
 */
#include "values.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <type_traits>

namespace kavrel_cli {

const char* typeName(ElementType t) {
  return withElementType(t, [](auto tag) { return Element<decltype(tag)::value>::name; });
}

size_t typeSize(ElementType t) {
  return withElementType(
      t, [](auto tag) { return sizeof(typename Element<decltype(tag)::value>::Type); });
}

namespace {

bool sameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The casts matter: std::tolower is undefined for a negative char, which a byte above 127 can
  // be.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Callers rely on this not returning: they have no return statement after it and go on as if the
// check had passed.
[[noreturn]] void refuse(std::string_view text, const char* type, const char* why = nullptr) {
  std::string message =
      std::string("not a valid ") + type + " value: \"" + std::string(text) + "\"";
  if (why != nullptr) message += std::string(" (") + why + ")";
  throw InputError(message);
}

// Parses an optional '-', then decimal or 0x-hex digits, all of text.
bool parseMagnitude(std::string_view text, bool* negative, uint64_t* magnitude) {
  *negative = !text.empty() && text.front() == '-';
  if (*negative) text.remove_prefix(1);
  int base = 10;
  // std::from_chars doesn't take the 0x itself, so it is removed here, after the sign: "-0x10" is
  // negative with magnitude 16. A bare "0x" is too short to count as a prefix and is refused,
  // since decimal parsing stops at the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *magnitude, base);
  // Both tests are needed: "12a" parses without an error but leaves ptr before the end.
  return ec == std::errc() && ptr == end;
}

template <typename C>
C parseInteger(std::string_view text, const char* type) {
  bool negative = false;
  uint64_t magnitude = 0;
  if (!parseMagnitude(text, &negative, &magnitude)) refuse(text, type);
  if constexpr (std::is_unsigned_v<C>) {
    // The sign alone is enough to refuse, so "-0" fails for an unsigned type.
    if (negative) refuse(text, type, "it is unsigned");
    if (magnitude > std::numeric_limits<C>::max()) refuse(text, type, "out of range");
    return static_cast<C>(magnitude);
  } else {
    // The negative side reaches one further: for 8 bits the limits are 127 and 128. Hexadecimal is
    // a magnitude too and not a bit pattern, so 0xff is out of range for a signed 8-bit type.
    const uint64_t limit =
        static_cast<uint64_t>(std::numeric_limits<C>::max()) + (negative ? 1 : 0);
    if (magnitude > limit) refuse(text, type, "out of range");
    // Negating magnitude - 1 and then subtracting 1 keeps the lowest 64-bit value from overflowing
    // on the way. For 128 in 8 bits: 127, -127, -128. For "-0" the subtraction wraps to the
    // largest value, which casts to -1 and ends as 0.
    if (negative) return static_cast<C>(-static_cast<int64_t>(magnitude - 1) - 1);
    return static_cast<C>(magnitude);
  }
}

template <typename C>
C parseFloating(std::string_view text, const char* type) {
  std::string_view digits = text;
  // std::from_chars refuses a leading '+', so it is skipped; messages still quote the whole text.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  C value{};
  const char* end = digits.data() + digits.size();
  auto [ptr, ec] = std::from_chars(digits.data(), end, value);
  // Leftover characters are checked before the range, so "1e999" as a double is reported as out of
  // range but "1e999x" as not valid.
  if (digits.empty() || ptr != end) refuse(text, type);
  if (ec == std::errc::result_out_of_range) refuse(text, type, "out of range");
  if (ec != std::errc()) refuse(text, type);
  return value;
}

}  // namespace

std::optional<ElementType> typeFromName(std::string_view name) {
#define KAVREL_CLI_FROM_NAME_(Name, CType) \
  if (sameLetters(name, #Name)) return ElementType::Name;
  KAVREL_FOR_EACH_ELEMENT_TYPE(KAVREL_CLI_FROM_NAME_)
#undef KAVREL_CLI_FROM_NAME_
  return std::nullopt;
}

const char* typeNameList() {
  // Built once, on first use, and static so that the returned pointer stays valid after the call.
  static const std::string list = [] {
    std::string s;
#define KAVREL_CLI_LIST_(Name, CType) s += s.empty() ? #Name : ", " #Name;
    KAVREL_FOR_EACH_ELEMENT_TYPE(KAVREL_CLI_LIST_)
#undef KAVREL_CLI_LIST_
    return s;
  }();
  return list.c_str();
}

template <ElementType T>
typename Element<T>::Type parseValue(std::string_view text) {
  using C = typename Element<T>::Type;
  const char* type = Element<T>::name;
  // Bool is handled first and by comparing text, so "01" and "0x1" are refused although they equal
  // 1 as integers.
  if constexpr (T == ElementType::Bool) {
    if (text == "1" || sameLetters(text, "true")) return 1;
    if (text == "0" || sameLetters(text, "false")) return 0;
    refuse(text, type, "use 0, 1, true or false");
  } else if constexpr (std::is_floating_point_v<C>) {
    return parseFloating<C>(text, type);
  } else {
    return parseInteger<C>(text, type);
  }
}

template <ElementType T>
std::string formatValue(typename Element<T>::Type value) {
  using C = typename Element<T>::Type;
  if constexpr (T == ElementType::Bool) {
    return value != 0 ? "1" : "0";
  } else if constexpr (std::is_floating_point_v<C>) {
    char buffer[64];
    // Without a precision argument std::to_chars picks the shortest text that reads back the same,
    // so 0.1 gives "0.1". If it failed, the result would be empty.
    auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, ec == std::errc() ? ptr : buffer);
  } else {
    // Through a wide type, so that 8-bit values print as numbers, not characters.
    if constexpr (std::is_signed_v<C>)
      return std::to_string(static_cast<int64_t>(value));
    else
      return std::to_string(static_cast<uint64_t>(value));
  }
}

template <ElementType T>
std::string formatValueIn(Radix radix, typename Element<T>::Type value) {
  using C = typename Element<T>::Type;
  if constexpr (T == ElementType::Bool || std::is_floating_point_v<C>) {
    return formatValue<T>(value);
  } else {
    if (radix == Radix::Decimal) return formatValue<T>(value);
    char hex[24];
    // The cast to the unsigned type of the same width comes before widening. Widened directly, -2
    // as I16 would carry its sign along and print sixteen digits instead of 0xfffe. The longest
    // text, 0x and sixteen digits, fits the buffer.
    std::snprintf(hex, sizeof hex, "0x%llx",
                  static_cast<unsigned long long>(static_cast<std::make_unsigned_t<C>>(value)));
    return radix == Radix::Hexadecimal ? hex : formatValue<T>(value) + " (" + hex + ")";
  }
}

std::optional<Radix> radixNamed(std::string_view name) {
  if (name == "dec") return Radix::Decimal;
  if (name == "hex") return Radix::Hexadecimal;
  if (name == "both") return Radix::Both;
  return std::nullopt;
}

#define KAVREL_CLI_INSTANTIATE_(Name, CType)                      \
  template CType parseValue<ElementType::Name>(std::string_view); \
  template std::string formatValue<ElementType::Name>(CType);     \
  template std::string formatValueIn<ElementType::Name>(Radix, CType);
// The template bodies are visible only in this source file, so other files link against these
// instantiations. A type added to the element list gets its three here without further work.
KAVREL_FOR_EACH_ELEMENT_TYPE(KAVREL_CLI_INSTANTIATE_)
#undef KAVREL_CLI_INSTANTIATE_

uint64_t parseUnsigned(std::string_view text, uint64_t max, const char* what) {
  bool negative = false;
  uint64_t value = 0;
  // Any minus sign is refused, even in "-0".
  if (!parseMagnitude(text, &negative, &value) || negative)
    throw InputError(std::string(what) + " must be a number, not \"" + std::string(text) + "\"");
  if (value > max)
    throw InputError(std::string(what) + " must be at most " + std::to_string(max) + ", not " +
                     std::string(text));
  return value;
}

uint32_t parseTimeout(std::string_view text) {
  // The largest number is accepted below as well, so 4294967295 means the same as "forever".
  if (sameLetters(text, "forever") || sameLetters(text, "inf")) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(parseUnsigned(text, 0xFFFFFFFFu, "a timeout in milliseconds"));
}

std::vector<uint8_t> parseHexBytes(std::string_view text, size_t size) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text.remove_prefix(2);
  // The exact length is checked before the vector is made, and the loop depends on it to read two
  // digits per byte.
  if (text.size() != 2 * size)
    throw InputError("\"" + std::string(text) + "\" is not a composite element of " +
                     std::to_string(size) + " bytes (" + std::to_string(2 * size) +
                     " hexadecimal digits)");
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) {
    const char* first = text.data() + 2 * i;
    auto [ptr, ec] = std::from_chars(first, first + 2, bytes[i], 16);
    // A pair such as "1g" parses as 1 but stops early, so the end position is compared too.
    if (ec != std::errc() || ptr != first + 2)
      throw InputError("\"" + std::string(text) + "\" holds a character that is not hexadecimal");
  }
  return bytes;
}

std::string formatHexBytes(const uint8_t* bytes, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * size);
  for (size_t i = 0; i < size; ++i) {
    // The high four bits come first: 0x2c gives '2', then 'c'.
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

uint64_t parseDuration(const std::string& text) {
  struct Unit {
    const char* suffix;
    uint64_t nanoseconds;
  };
  // "s" must stay last because the other suffixes end in it: tried first, it would split "5ms"
  // into the count "5m", which is refused.
  static const Unit kUnits[] = {{"ns", 1}, {"us", 1000}, {"ms", 1000000}, {"s", 1000000000}};
  for (const Unit& u : kUnits) {
    const std::string suffix = u.suffix;
    if (text.size() > suffix.size() &&
        text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
      const std::string count = text.substr(0, text.size() - suffix.size());
      // The maximum is divided by the unit so that the product can't overflow: with "s" the count
      // may reach 18446744073. Counts are whole numbers, so "1.5s" is refused and has to be
      // written "1500ms".
      return parseUnsigned(count, UINT64_MAX / u.nanoseconds, "a duration") * u.nanoseconds;
    }
  }
  return parseUnsigned(text, UINT64_MAX / 1000000, "a duration") * 1000000;
}

std::string clockSeconds(uint64_t nanoseconds) {
  char text[48];
  // The remainder is padded with zeros to nine digits; without them 1500 ns would read 0.1500
  // instead of 0.000001500.
  std::snprintf(text, sizeof text, "%llu.%09llu s",
                static_cast<unsigned long long>(nanoseconds / 1000000000),
                static_cast<unsigned long long>(nanoseconds % 1000000000));
  return text;
}

}  // namespace kavrel_cli
