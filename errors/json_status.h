// The status carried by the error exception: a code and an optional JSON text
// that may name the component, file and line of the failure.
#pragma once

#include <cstdint>

#include "errors/status_codes.h"

namespace oxerr {

struct JsonStatus;

// Grows, shrinks or (with 0) frees a record's text buffer. Records holding the same
// function may hand buffers to each other.
using Reallocate = bool (*)(JsonStatus& record, uint32_t bytes);

// Buffer layout: the text, its terminator, zeros up to the second-last byte, and
// 'J' in the last byte. A record without a buffer reads as "{}".
struct JsonStatus {
  Status code;
  uint32_t capacity;
  Reallocate reallocate;
  char* json;
};

inline constexpr char kBufferMark = 'J';
inline constexpr uint32_t kMaxBufferBytes = 0x7FFFFFFF;
inline constexpr uint32_t kMinBufferBytes = 512;

// 0 frees; a size within the capacity keeps the buffer; otherwise 512 bytes or the
// next power of two, with the old text (or "{}") carried over.
bool defaultReallocate(JsonStatus& record, uint32_t bytes);

// A record with code 0, no buffer and the default reallocate function.
JsonStatus makeJsonStatus();

// Stores text into the record's buffer; refuses (changing nothing) when the text,
// its terminator and the mark do not fit.
bool storeJsonText(JsonStatus& record, const char* text);

// The record's text, or "{}" when it has no buffer.
const char* jsonTextOf(const JsonStatus& record);

// Applies the merge rule to the code; a record that takes the code and has a buffer
// has its text reset to "{}".
void setCode(JsonStatus& record, Status code);

// Merges b into a. When both share a reallocate function the buffer moves from b
// to a; otherwise b's text is copied.
void mergeJsonStatus(JsonStatus& a, JsonStatus& b);

// Frees the buffer and clears the code.
void destroyJsonStatus(JsonStatus& record);

}  // namespace oxerr
