// A small JSON reader for the status text of an error exception: it finds one
// top-level member of an object and reads its value. It only reads, never
// allocates and never throws, because it runs while an exception is handled.
//
// Every text is zero-terminated; the terminator is the end of the text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace oxerr::json {

enum class Kind { String, Number, Object, Array, True, False, Null };

// Where a value lies in the text. For a string, [begin, end) is its content in
// escaped form, without the quotes; for every other kind it is the value's text.
struct Value {
  Kind kind;
  const char* begin;
  const char* end;
  bool integral;  // numbers only: neither a fraction nor an exponent
};

// Containers nested deeper than this count as malformed: skipping them would
// need unbounded memory, and the text comes from outside the library.
inline constexpr size_t kMaxNesting = 4096;

// Space, tab, line feed and carriage return.
constexpr bool isWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

const char* skipWhitespace(const char* p);

// Reads the value that starts at p, nested objects and arrays by their full
// syntax. Returns the end of the value's text, or nullptr when it is malformed.
const char* readValue(const char* p, Value& value);

// Visits the members of the object that text holds, in order, and gives the value
// of the first one whose unescaped key is name, whole and byte for byte. A
// malformed member, a ',' before '}', or the end of the object ends the search
// without a result.
bool findMember(const char* text, const char* name, Value& value);

// Unescapes [begin, end) into out as UTF-8, zero-terminated, writing at most
// capacity - 1 bytes (capacity must be at least 1). Decoding stops at an invalid
// or refused escape, or at a character that no longer fits; what was decoded
// before it stays. Returns the number of bytes written before the terminator.
size_t unescape(const char* begin, const char* end, char* out, size_t capacity);

// The number value as a 32-bit integer, saturated at the limits of the type: an
// integral number is scanned as by "%i" (so a leading zero means octal), any
// other by "%lg" and truncated toward zero. A decimal comma in the current locale
// is honoured. Reading nothing, or a value that is not a number, gives 0.
int32_t toInt32(const Value& number);

}  // namespace oxerr::json
