#include "errors/call_status.h"

#include <cstring>

namespace oxerr {
namespace {

LongCallStatus& asLong(CallStatus& s) {
  return *reinterpret_cast<LongCallStatus*>(&s);
}
const LongCallStatus& asLong(const CallStatus& s) {
  return *reinterpret_cast<const LongCallStatus*>(&s);
}

// Copies up to capacity characters and zero-fills the rest; the last byte is
// always the terminator.
void storeBounded(char* field, size_t capacity, const char* text) {
  size_t n = 0;
  if (text != nullptr) {
    while (n < capacity && text[n] != '\0') ++n;
  }
  if (n > 0) std::memcpy(field, text, n);
  std::memset(field + n, 0, capacity - n);
  field[capacity - 1] = '\0';
}

// A file text too long for the field keeps its start and its end, which tell the
// most about where a code came from.
void storeFile(char* field, const char* text) {
  const size_t limit = kFileBytes - 1;
  const size_t length = text != nullptr ? std::strlen(text) : 0;
  if (length <= limit) {
    storeBounded(field, kFileBytes, text);
    return;
  }
  const size_t half = (limit - 2) / 2;  // 49
  std::memcpy(field, text, half);
  field[half] = '.';
  field[half + 1] = '.';
  std::memcpy(field + half + 2, text + length - half, half);
  field[limit] = '\0';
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
  LongCallStatus& l = asLong(s);
  storeBounded(l.component, kComponentBytes, component);
  storeFile(l.file, file);
  l.line = line;
  l.extra[0] = 0;
}

bool copyStatus(CallStatus& destination, const CallStatus& source) {
  bool replaced;
  if (isLongForm(source)) {
    const LongCallStatus& from = asLong(source);
    replaced = mergeStatus(destination, source.code, from.component, from.file, from.line);
  } else {
    replaced = mergeStatus(destination, source.code, "", "", 0);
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
