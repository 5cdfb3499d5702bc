/*
 * Manages the code and text buffer of a status record. Every allocation and release goes through
 * the record's own reallocate function, so buffers change hands only between records that share
 * it. A code that takesCode refuses leaves both the code and the text as they were.
 */
#include "errors/json_status.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace oxerr {
namespace {

constexpr char kEmptyObject[] = "{}";

// Rounds up to 512 or a power of two: 513 gives 1024. The caller must limit bytes first, because
// above 0x80000000 the shift would overflow to 0 and the loop would not end.
uint32_t grownCapacity(uint32_t bytes) {
  if (bytes <= kMinBufferBytes) return kMinBufferBytes;
  uint32_t capacity = kMinBufferBytes;
  while (capacity < bytes) capacity <<= 1;
  return capacity;
}

// Writes text into a buffer of the given capacity that is known to be large enough.
void fillBuffer(char* buffer, uint32_t capacity, const char* text, size_t length) {
  std::memcpy(buffer, text, length + 1);
  // Needs length + 2 <= capacity, or the subtraction wraps. For "{}" in 512 bytes, 3 bytes are
  // text, 508 are zeros and the last is the mark.
  std::memset(buffer + length + 1, 0, capacity - 1 - (length + 1));
  buffer[capacity - 1] = kBufferMark;
}

// Resets a buffer's text to "{}", growing it to 4 bytes first when it is smaller.
void resetText(JsonStatus& record) {
  if (record.json == nullptr) return;
  if (record.capacity < 4 && !record.reallocate(record, 4)) return;
  storeJsonText(record, kEmptyObject);
}

}  // namespace

bool defaultReallocate(JsonStatus& record, uint32_t bytes) {
  if (bytes == 0) {
    std::free(record.json);
    record.json = nullptr;
    record.capacity = 0;
    return true;
  }
  if (bytes <= record.capacity) return true;
  if (bytes > kMaxBufferBytes) return false;
  const uint32_t capacity = grownCapacity(bytes);
  char* buffer = static_cast<char*>(std::malloc(capacity));
  if (buffer == nullptr) return false;
  // The old text is copied before its buffer is freed, and a failed allocation leaves the record
  // unchanged.
  const char* old = record.json != nullptr ? record.json : kEmptyObject;
  fillBuffer(buffer, capacity, old, std::strlen(old));
  std::free(record.json);
  record.json = buffer;
  record.capacity = capacity;
  return true;
}

JsonStatus makeJsonStatus() {
  return JsonStatus{0, 0, &defaultReallocate, nullptr};
}

bool storeJsonText(JsonStatus& record, const char* text) {
  const size_t length = std::strlen(text);
  // A buffer of 512 bytes takes at most 510 characters.
  if (record.json == nullptr || length + 1 >= record.capacity) return false;
  fillBuffer(record.json, record.capacity, text, length);
  return true;
}

const char* jsonTextOf(const JsonStatus& record) {
  return record.json != nullptr ? record.json : kEmptyObject;
}

void setCode(JsonStatus& record, Status code) {
  if (!takesCode(record.code, code)) return;
  record.code = code;
  resetText(record);
}

void mergeJsonStatus(JsonStatus& a, JsonStatus& b) {
  if (!takesCode(a.code, b.code)) return;
  a.code = b.code;
  // Done before the transfer, so that if copying fails below, a holds its new code with "{}" and
  // not the text of an earlier failure.
  resetText(a);
  if (a.reallocate == b.reallocate) {
    a.reallocate(a, 0);
    a.capacity = b.capacity;
    a.json = b.json;
    // b gives up the buffer, or both records would free it; b keeps its code.
    b.capacity = 0;
    b.json = nullptr;
    return;
  }
  const char* text = jsonTextOf(b);
  const size_t length = std::strlen(text);
  // Keeps length + 2 within kMaxBufferBytes.
  if (length > 0x7FFFFFFD) return;
  const uint32_t needed = static_cast<uint32_t>(length) + 2;
  if (a.capacity < needed && !a.reallocate(a, needed)) return;
  storeJsonText(a, text);
}

void destroyJsonStatus(JsonStatus& record) {
  record.code = 0;
  if (record.reallocate != nullptr) record.reallocate(record, 0);
}

}  // namespace oxerr
