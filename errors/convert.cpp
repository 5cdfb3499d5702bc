// Turns a caught exception's status back into a call status. This runs inside
// the exception handlers, so it never throws and keeps everything on the stack.
#include "errors/exception.h"
#include "errors/json_reader.h"

namespace oxerr {
namespace {

// The last `keep` characters of the escaped form of a top-level string member,
// unescaped into out (capacity keep + 1: unescaping never lengthens a text).
// Empty when the member is absent or not a string.
void readStringTail(const char* text, const char* name, size_t keep, char* out, size_t capacity) {
  out[0] = '\0';
  json::Value value;
  if (!json::findMember(text, name, value) || value.kind != json::Kind::String) return;
  const size_t length = static_cast<size_t>(value.end - value.begin);
  const char* begin = length > keep ? value.end - keep : value.begin;
  json::unescape(begin, value.end, out, capacity);
}

}  // namespace

void convertToCallStatus(const JsonStatus& e, CallStatus& s) {
  if (e.code == 0 || s.code < 0) return;
  char component[kComponentBytes];
  char file[kFileBytes];
  component[0] = '\0';
  file[0] = '\0';
  int32_t line = 0;
  if (e.json != nullptr) {
    readStringTail(e.json, "component", kComponentBytes - 1, component, sizeof component);
    readStringTail(e.json, "file", kFileBytes - 1, file, sizeof file);
    json::Value value;
    if (json::findMember(e.json, "line", value) && value.kind == json::Kind::Number) {
      line = json::toInt32(value);
    }
  }
  mergeStatus(s, e.code, component, file, line);
}

}  // namespace oxerr
