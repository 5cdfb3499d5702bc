// Typed values as text: parsing what a user writes and formatting what a target
// returns. Parsing is strict: a value that does not fit its type is refused, never
// wrapped or truncated. Neither direction depends on the locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "element_types.h"

namespace kavrel_cli {

// Bool: 0, 1, true, false. Integers: decimal or 0x-hexadecimal, a sign only for the
// signed types. Sgl and Dbl: decimal or exponent notation, inf, nan.
// Throws InputError naming the type and the text.
template <ElementType T>
typename Element<T>::Type parseValue(std::string_view text);

// Bool as 0 or 1, integers in decimal, floating values in the shortest form that
// reads back to the same value.
template <ElementType T>
std::string formatValue(typename Element<T>::Type value);

// How the shell shows integer values: decimal, hexadecimal, or both ("42 (0x2a)").
enum class Radix { Decimal, Hexadecimal, Both };

// "dec", "hex" or "both"; none for another text.
std::optional<Radix> radixNamed(std::string_view name);

// formatValue with integers in radix. Hexadecimal shows the value's bits in the
// type's width, so a negative value shows as the target holds it (-2 as I16:
// 0xfffe). Bool and floating values print as formatValue prints them.
template <ElementType T>
std::string formatValueIn(Radix radix, typename Element<T>::Type value);

// A number a user gives for a count, offset, depth or mask: decimal or 0x-hex,
// up to max. what names it in the message.
uint64_t parseUnsigned(std::string_view text, uint64_t max, const char* what);

// Timeouts in milliseconds; "forever" (or "inf") is 0xFFFFFFFF, which waits forever.
uint32_t parseTimeout(std::string_view text);
// A duration or a time on a target's clock, in nanoseconds: a count with a unit
// (ns, us, ms, s), or milliseconds without one.
uint64_t parseDuration(const std::string& text);
// Nanoseconds as seconds with all nine digits: "3600.000250000 s".
std::string clockSeconds(uint64_t nanoseconds);

// A composite element as hexadecimal bytes ("0a1b2c"), exactly size bytes.
std::vector<uint8_t> parseHexBytes(std::string_view text, size_t size);
std::string formatHexBytes(const uint8_t* bytes, size_t size);

}  // namespace kavrel_cli
