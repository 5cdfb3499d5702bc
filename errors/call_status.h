// The call status record shared with the outside services.
//
// Every operation of a driver takes a pointer to one as its last argument and
// reports into it. The record has a short form (size and code) and a long form
// that also carries where the code was set; the first field tells them apart.
#pragma once

#include <cstddef>
#include <cstdint>

#include "errors/status_codes.h"

namespace oxerr {

inline constexpr uint32_t kShortStatusSize = 8;
inline constexpr uint32_t kLongStatusSize = 164;
inline constexpr size_t kComponentBytes = 10;
inline constexpr size_t kFileBytes = 101;
inline constexpr size_t kExtraWords = 10;

// The short form, and the head of the long form.
struct CallStatus {
  uint32_t size;
  Status code;
};

struct LongCallStatus {
  CallStatus head;
  char component[kComponentBytes];
  char file[kFileBytes];
  char padding;  // never written
  int32_t line;
  uint32_t extra[kExtraWords];
};

static_assert(sizeof(CallStatus) == kShortStatusSize);
static_assert(offsetof(LongCallStatus, head) == 0);
static_assert(offsetof(LongCallStatus, component) == 8);
static_assert(offsetof(LongCallStatus, file) == 18);
static_assert(offsetof(LongCallStatus, padding) == 119);
static_assert(offsetof(LongCallStatus, line) == 120);
static_assert(offsetof(LongCallStatus, extra) == 124);
static_assert(sizeof(LongCallStatus) == kLongStatusSize);

// A fresh short record: size 8, code 0.
constexpr CallStatus makeShortStatus() {
  return CallStatus{kShortStatusSize, 0};
}

constexpr bool isLongForm(const CallStatus& s) {
  return s.size >= kLongStatusSize;
}

// code := 0; the long form also forgets its location.
void resetStatus(CallStatus& s);

// Stores a code's location in a long record.
void storeLocation(CallStatus& s, const char* component, const char* file, int32_t line);

// Applies the merge rule; when the code is replaced by a non-zero code in a long
// record, the location is stored too. Returns whether the code was replaced.
// Inline, so that a merge into a record known to be short (every running status
// is one) is a compare and a store.
inline bool mergeStatus(CallStatus& s, Status code, const char* component, const char* file,
                        int32_t line) {
  if (!takesCode(s.code, code)) return false;
  s.code = code;
  if (code != 0 && isLongForm(s)) storeLocation(s, component, file, line);
  return true;
}

// Merges source into destination (with the source's location when it is long);
// when both are long and the code was replaced, the extra words follow.
bool copyStatus(CallStatus& destination, const CallStatus& source);

// Merges a code set by the library itself, with its own component and location.
#define OXERR_MERGE(status, code) \
  ::oxerr::mergeStatus((status), (code), ::oxerr::kComponent, __FILE__, __LINE__)

}  // namespace oxerr
