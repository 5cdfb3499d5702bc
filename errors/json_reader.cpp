/*
 * Reads JSON in place: a Value holds pointers into the caller's text, so the text must outlive it.
 * findMember walks the top-level object, decodes keys for the comparison and lets readValue find
 * where each value ends; readValue hands containers to skipValue and the rest to readScalar. The
 * caller then passes the Value it got to unescape or toInt32. The scan functions report malformed
 * text as a null pointer, which their callers pass on or turn into a failed search. No state is
 * kept between calls.
 */
#include "errors/json_reader.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace oxerr::json {
namespace {

constexpr bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of four hexadecimal digits in [p, end), or -1.
long hex4(const char* p, const char* end) {
  // Measured against end, not the terminator, so that digits beyond the given range are not taken.
  if (end - p < 4) return -1;
  long value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hexDigit(p[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// p is at the opening quote. Returns the position after the closing quote.
const char* scanString(const char* p) {
  for (++p;;) {
    // Unsigned, because bytes from 0x80 up would be negative in a signed char and would fail the
    // control character test below.
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"') return p + 1;
    if (c < 0x20) return nullptr;  // a control character, or the end of the text
    if (c != '\\') {
      ++p;
      continue;
    }
    // Reading p[1] stays inside the text: *p is a backslash, so p[1] is at worst the terminator,
    // which the default case refuses.
    switch (p[1]) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        p += 2;
        break;
      case 'u':
        // Tested one by one, so the terminator stops the test.
        for (int i = 2; i < 6; ++i) {
          if (hexDigit(p[i]) < 0) return nullptr;
        }
        p += 6;
        break;
      default:
        return nullptr;
    }
  }
}

// Returns the position after the number, or null when p starts with neither '-' nor a digit.
// integral picks the conversion in toInt32: 12 sets it, while 12.5 and 12e3 clear it.
const char* scanNumber(const char* p, bool& integral) {
  if (*p != '-' && !isDigit(*p)) return nullptr;
  ++p;
  while (isDigit(*p)) ++p;
  integral = true;
  if (*p == '.') {
    integral = false;
    ++p;
    while (isDigit(*p)) ++p;
  }
  // An exponent counts only when a sign or digit follows the letter, so in "12e" the number ends
  // after 12 and the 'e' stays unread. The step of 2 passes the letter and that character.
  if ((*p == 'e' || *p == 'E') && (p[1] == '+' || p[1] == '-' || isDigit(p[1]))) {
    integral = false;
    p += 2;
    while (isDigit(*p)) ++p;
  }
  return p;
}

// A string, a number or a literal.
const char* readScalar(const char* p, Value& value) {
  value.begin = p;
  value.integral = false;
  if (*p == '"') {
    const char* end = scanString(p);
    if (end == nullptr) return nullptr;
    value.kind = Kind::String;
    // The quotes are left out of the value, while the returned position lies after the closing
    // one: for "ab" the value spans 2 characters and the scan moves on by 4.
    value.begin = p + 1;
    value.end = end - 1;
    return end;
  }
  if (const char* end = scanNumber(p, value.integral)) {
    value.kind = Kind::Number;
    value.end = end;
    return end;
  }
  struct Literal {
    const char* text;
    size_t length;
    Kind kind;
  };
  static constexpr Literal kLiterals[] = {
      {"true", 4, Kind::True}, {"false", 5, Kind::False}, {"null", 4, Kind::Null}};
  for (const Literal& literal : kLiterals) {
    // strncmp stops at the terminator, so a text shorter than the literal is not read past its
    // end.
    if (std::strncmp(p, literal.text, literal.length) == 0) {
      value.kind = literal.kind;
      value.end = p + literal.length;
      return value.end;
    }
  }
  return nullptr;
}

// Which containers are open, one bit each (1 for an object).
class OpenContainers {
 public:
  // Refuses a container beyond kMaxNesting. The bit is written for arrays too, because pop only
  // lowers the depth and leaves the old bit behind. Depth 70, for example, uses bit 6 of word 1.
  bool push(bool object) {
    if (depth_ == kMaxNesting) return false;
    const uint64_t bit = uint64_t{1} << (depth_ % 64);
    uint64_t& word = bits_[depth_ / 64];
    word = object ? (word | bit) : (word & ~bit);
    ++depth_;
    return true;
  }
  void pop() { --depth_; }
  bool empty() const { return depth_ == 0; }
  // Needs at least one open container; with depth 0 the index would wrap around.
  bool innermostIsObject() const {
    const size_t i = depth_ - 1;
    return ((bits_[i / 64] >> (i % 64)) & 1) != 0;
  }

 private:
  uint64_t bits_[kMaxNesting / 64] = {};
  size_t depth_ = 0;
};

// Skips the value at p by its full syntax. Containers are walked without
// recursion, so no text can exhaust the stack.
const char* skipValue(const char* p) {
  OpenContainers open;
  // Value stands before a value, Member before a key, and Next after a complete value. For [1,{}]
  // the states run Value, Value, Next, Value, Next, Next: the empty object opens and closes in one
  // step, and the last Next finds no open container and returns.
  enum class Expect { Value, Member, Next } expect = Expect::Value;
  for (;;) {
    switch (expect) {
      case Expect::Value:
        if (*p == '{' || *p == '[') {
          const bool object = *p == '{';
          if (!open.push(object)) return nullptr;
          p = skipWhitespace(p + 1);
          // A closing bracket is accepted here only directly after the opening one. After a comma
          // the state is Member or Value, and neither takes a bracket, so [1,] is malformed.
          if (*p == (object ? '}' : ']')) {
            ++p;
            open.pop();
            expect = Expect::Next;
          } else {
            expect = object ? Expect::Member : Expect::Value;
          }
        } else {
          Value scalar;
          p = readScalar(p, scalar);
          if (p == nullptr) return nullptr;
          expect = Expect::Next;
        }
        break;
      case Expect::Member:
        if (*p != '"') return nullptr;
        p = scanString(p);
        if (p == nullptr) return nullptr;
        p = skipWhitespace(p);
        if (*p != ':') return nullptr;
        p = skipWhitespace(p + 1);
        expect = Expect::Value;
        break;
      case Expect::Next: {
        // Tested before whitespace is skipped, so the returned end lies directly after the closing
        // bracket. It also guards innermostIsObject, which needs an open container.
        if (open.empty()) return p;
        p = skipWhitespace(p);
        const bool object = open.innermostIsObject();
        if (*p == ',') {
          p = skipWhitespace(p + 1);
          expect = object ? Expect::Member : Expect::Value;
        } else if (*p == (object ? '}' : ']')) {
          ++p;
          open.pop();
        } else {
          return nullptr;
        }
        break;
      }
    }
  }
}

// Writes the shortest UTF-8 form: a lead byte giving the length, then six bits in each following
// byte. 0x20AC becomes E2 82 AC. The caller keeps cp within 0x1FFFFF, the 21 bits that four bytes
// can hold.
size_t encodeUtf8(uint32_t cp, unsigned char (&out)[4]) {
  if (cp < 0x80) {
    out[0] = static_cast<unsigned char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
    out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
    out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
  out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
  return 4;
}

// Decodes the character or escape at p into out and moves p past it. Returns
// the number of bytes, or 0 when decoding stops at p.
size_t decodeOne(const char*& p, const char* end, unsigned char (&out)[4]) {
  // The range may begin inside an escape, since readStringTail cuts at a fixed length. The checks
  // scanString made therefore do not carry over, and lengths and escape letters are tested again
  // here. Every return of 0 leaves p where it was.
  if (p >= end) return 0;
  if (*p != '\\') {
    out[0] = static_cast<unsigned char>(*p++);
    return 1;
  }
  if (end - p < 2) return 0;  // a lone backslash at the end
  char simple;
  switch (p[1]) {
    case '"':
      simple = '"';
      break;
    case '\\':
      simple = '\\';
      break;
    case '/':
      simple = '/';
      break;
    case 'b':
      simple = '\b';
      break;
    case 'f':
      simple = '\f';
      break;
    case 'n':
      simple = '\n';
      break;
    case 'r':
      simple = '\r';
      break;
    case 't':
      simple = '\t';
      break;
    case 'u':
      simple = 0;
      break;
    default:
      return 0;
  }
  if (p[1] != 'u') {
    out[0] = static_cast<unsigned char>(simple);
    p += 2;
    return 1;
  }
  const long first = hex4(p + 2, end);
  if (first < 0) return 0;
  const char* next = p + 6;
  uint32_t cp = static_cast<uint32_t>(first);
  if (first >= 0xD800 && first <= 0xDFFF) {
    // A surrogate takes the escape that directly follows as its partner.
    if (end - next < 2 || next[0] != '\\' || next[1] != 'u') return 0;
    const long second = hex4(next + 2, end);
    if (second < 0) return 0;
    // Adding 0x2400 modulo 0x10000 is the same as subtracting 0xDC00. For D83D DE00 this gives
    // 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600.
    cp = 0x10000 + static_cast<uint32_t>(first - 0xD800) * 0x400 +
         static_cast<uint32_t>((second + 0x2400) % 0x10000);
    next += 6;
  }
  // A first half near DFFF can exceed what encodeUtf8 can hold: DFFF alone contributes 0x10000 +
  // 0x7FF * 0x400 = 0x20FC00.
  if (cp > 0x1FFFFF) return 0;
  p = next;
  return encodeUtf8(cp, out);
}

bool keyEquals(const char* begin, const char* end, const char* name) {
  unsigned char bytes[4];
  size_t i = 0;
  for (const char* p = begin;;) {
    const size_t n = decodeOne(p, end, bytes);
    if (n == 0) break;
    for (size_t k = 0; k < n; ++k, ++i) {
      if (name[i] == '\0' || static_cast<unsigned char>(name[i]) != bytes[k]) return false;
    }
  }
  return name[i] == '\0';
}

// Formats 1.5 and looks at the character after the 1, which is the separator the current locale
// uses for printing and scanning.
bool localeUsesDecimalComma() {
  char probe[64];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  return probe[1] == ',';
}

// Truncates toward zero. Values beyond the type saturate: converting them
// directly would be undefined.
int32_t truncateToInt32(double d) {
  // NaN compares false with both limits, so without this test it would reach the cast.
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(d);
}

}  // namespace

const char* skipWhitespace(const char* p) {
  while (isWhitespace(*p)) ++p;
  return p;
}

// On malformed input this returns null and value may already be partly filled in, so it must not
// be used then.
const char* readValue(const char* p, Value& value) {
  if (*p == '{' || *p == '[') {
    value.kind = *p == '{' ? Kind::Object : Kind::Array;
    value.begin = p;
    value.integral = false;
    value.end = skipValue(p);
    return value.end;
  }
  return readScalar(p, value);
}

bool findMember(const char* text, const char* name, Value& value) {
  const char* p = skipWhitespace(text);
  if (*p != '{') return false;
  p = skipWhitespace(p + 1);
  for (;;) {
    // A key is required at this point, so an empty object gives no result.
    if (*p != '"') return false;  // also the end of the object, and ',' before '}'
    const char* keyEnd = scanString(p);
    if (keyEnd == nullptr) return false;
    // Compared before the value is read, but acted on only after it, so a wanted member with a
    // malformed value is not found.
    const bool wanted = keyEquals(p + 1, keyEnd - 1, name);
    p = skipWhitespace(keyEnd);
    if (*p != ':') return false;
    p = skipWhitespace(p + 1);
    Value member;
    const char* end = readValue(p, member);
    if (end == nullptr) return false;
    if (wanted) {
      // The caller's value is written only on success. The text after the wanted member is not
      // examined.
      value = member;
      return true;
    }
    p = skipWhitespace(end);
    if (*p != ',') return false;
    p = skipWhitespace(p + 1);
  }
}

size_t unescape(const char* begin, const char* end, char* out, size_t capacity) {
  size_t written = 0;
  unsigned char bytes[4];
  for (const char* p = begin;;) {
    const size_t n = decodeOne(p, end, bytes);
    // Bytes of one escape are written together or not at all: with capacity 10 and 8 bytes
    // written, a two-byte character would make 10, above the limit of 9, and ends the loop.
    if (n == 0 || written + n > capacity - 1) break;
    std::memcpy(out + written, bytes, n);
    written += n;
  }
  out[written] = '\0';
  return written;
}

int32_t toInt32(const Value& number) {
  if (number.kind != Kind::Number || number.end <= number.begin) return 0;
  const size_t length = static_cast<size_t>(number.end - number.begin);
  // The width keeps the scan inside the number's own text.
  const unsigned width = length < INT_MAX ? static_cast<unsigned>(length) : INT_MAX;
  char format[24];
  if (number.integral) {
    // "%i" with a wider target: a value beyond 32 bits saturates instead of
    // being cut to its low bits.
    long long result = 0;
    // For a number of 4 characters the format becomes "%4lli". Without the width, a text such as
    // 0x1F, whose number ends after the 0, would be scanned as hexadecimal.
    std::snprintf(format, sizeof format, "%%%ulli", width);
    std::sscanf(number.begin, format, &result);
    if (result > INT32_MAX) return INT32_MAX;
    if (result < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(result);
  }
  double d = 0;
  if (localeUsesDecimalComma()) {
    // sscanf expects the locale's comma, and the text itself is const, so the dot is replaced in a
    // copy: "3.7" is scanned as "3,7" and gives 3. The copy holds at most 63 characters.
    char copy[64];
    const size_t n = length < sizeof copy - 1 ? length : sizeof copy - 1;
    std::memcpy(copy, number.begin, n);
    copy[n] = '\0';
    if (char* dot = std::strchr(copy, '.')) *dot = ',';
    std::sscanf(copy, "%lg", &d);
  } else {
    std::snprintf(format, sizeof format, "%%%ulg", width);
    std::sscanf(number.begin, format, &d);
  }
  return truncateToInt32(d);
}

}  // namespace oxerr::json
