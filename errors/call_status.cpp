#include "errors/call_status.h"

#include <cstring>
#include <limits>

namespace oxerr {
namespace {

LongCallStatus& asLong(CallStatus& s) {
  return *reinterpret_cast<LongCallStatus*>(&s);
}
const LongCallStatus& asLong(const CallStatus& s) {
  return *reinterpret_cast<const LongCallStatus*>(&s);
}

constexpr size_t kWholeText = std::numeric_limits<size_t>::max();

// The length of text up to its first zero, reading at most bound characters: a
// source record's field need not hold a zero, and nothing past it is its text.
size_t boundedLength(const char* text, size_t bound) {
  size_t n = 0;
  if (text != nullptr) {
    while (n < bound && text[n] != '\0') ++n;
  }
  return n;
}

// Copies up to capacity characters (and no more than bound) and zero-fills the
// rest; the last byte is always the terminator.
void storeBounded(char* field, size_t capacity, const char* text, size_t bound) {
  const size_t n = boundedLength(text, bound < capacity ? bound : capacity);
  if (n > 0) std::memcpy(field, text, n);
  std::memset(field + n, 0, capacity - n);
  field[capacity - 1] = '\0';
}

// A file text too long for the field keeps its start and its end, which tell the
// most about where a code came from.
void storeFile(char* field, const char* text, size_t bound) {
  const size_t limit = kFileBytes - 1;
  const size_t length = boundedLength(text, bound);
  if (length <= limit) {
    storeBounded(field, kFileBytes, text, length);
    return;
  }
  const size_t half = (limit - 2) / 2;  // 49
  std::memcpy(field, text, half);
  field[half] = '.';
  field[half + 1] = '.';
  std::memcpy(field + half + 2, text + length - half, half);
  field[limit] = '\0';
}

void storeLocated(CallStatus& s, const char* component, const char* file, size_t fileBound,
                  int32_t line) {
  LongCallStatus& l = asLong(s);
  storeBounded(l.component, kComponentBytes, component, kComponentBytes);
  storeFile(l.file, file, fileBound);
  l.line = line;
  l.extra[0] = 0;
}

bool mergeLocated(CallStatus& s, Status code, const char* component, const char* file,
                  size_t fileBound, int32_t line) {
  if (!takesCode(s.code, code)) return false;
  s.code = code;
  if (code != 0 && isLongForm(s)) storeLocated(s, component, file, fileBound, line);
  return true;
}

}  // namespace

void resetStatus(CallStatus& s) {
  s.code = 0;
  if (isLongForm(s)) {
    LongCallStatus& l = asLong(s);
    l.component[0] = '\0';
    l.file[0] = '\0';
    l.line = 0;
    l.extra[0] = 0;
  }
}

void storeLocation(CallStatus& s, const char* component, const char* file, int32_t line) {
  storeLocated(s, component, file, kWholeText, line);
}

bool copyStatus(CallStatus& destination, const CallStatus& source) {
  bool replaced;
  if (isLongForm(source)) {
    const LongCallStatus& from = asLong(source);
    // The source's texts are its own fields, read no further than their size.
    replaced =
        mergeLocated(destination, source.code, from.component, from.file, kFileBytes, from.line);
  } else {
    replaced = mergeLocated(destination, source.code, "", "", 0, 0);
  }
  if (replaced && isLongForm(destination) && isLongForm(source)) {
    LongCallStatus& to = asLong(destination);
    const LongCallStatus& from = asLong(source);
    for (size_t i = 0; i < kExtraWords; ++i) {
      to.extra[i] = from.extra[i];
      if (from.extra[i] == 0) break;
    }
  }
  return replaced;
}

}  // namespace oxerr
