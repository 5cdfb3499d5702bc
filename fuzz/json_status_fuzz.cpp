// Fuzz target: the JSON reader and the conversion of an exception's status.
//
// The input is the JSON text of an exception's status. It travels the way a
// driver's exception does: stored into the exception's buffer, thrown, caught
// by its base and converted into a long and a short call status. Whatever the
// bytes, the converted fields stay within their sizes and terminated, nothing
// outside them is written, and the code follows the merge rule.
//
// When the text is a valid JSON object (judged by nlohmann-json), the reader
// must agree with it: every top-level key is found with its first value, of the
// same kind, strings unescape to the same bytes and numbers convert as the
// parsed value does.
#include <nlohmann/json.hpp>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "errors/call_status.h"
#include "errors/exception.h"
#include "errors/json_reader.h"
#include "errors/json_status.h"
#include "fuzz_check.h"

namespace {

using oxerr::CallStatus;
using oxerr::LongCallStatus;
using oxerr::Status;
namespace json = oxerr::json;

constexpr unsigned char kUntouched = 0xA5;

size_t boundedLength(const char* field, size_t capacity) {
  size_t n = 0;
  while (n < capacity && field[n] != '\0') ++n;
  return n;
}

bool allUntouched(const unsigned char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] != kUntouched) return false;
  }
  return true;
}

// The value a reader must see for one top-level member of a valid object.
struct Member {
  std::string key;
  json::Kind kind;
  std::string text;  // strings: the unescaped value
  double number = 0;
  bool integral = false;
  bool hasNul = false;  // a key with an escaped zero cannot be asked for by name
};

// Collects the top-level members of an object, in order, from the SAX events.
class TopLevel : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::vector<Member> members;
  size_t maxDepth = 0;
  bool isObject = false;

  bool null() override { return scalar(json::Kind::Null); }
  bool boolean(bool value) override { return scalar(value ? json::Kind::True : json::Kind::False); }
  bool number_integer(number_integer_t value) override {
    return number(static_cast<double>(value), true);
  }
  bool number_unsigned(number_unsigned_t value) override {
    return number(static_cast<double>(value), true);
  }
  bool number_float(number_float_t value, const string_t& raw) override {
    return number(value, raw.find_first_of(".eE") == std::string::npos);
  }
  bool string(string_t& value) override {
    if (Member* m = current()) {
      m->kind = json::Kind::String;
      m->text = value;
    }
    return true;
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(json::Kind::Object); }
  bool key(string_t& value) override {
    if (depth_ == 1 && isObject) {
      Member m;
      m.key = value;
      m.hasNul = value.find('\0') != std::string::npos;
      members.push_back(m);
    }
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(json::Kind::Array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  size_t depth_ = 0;

  // The member whose value an event at the top level belongs to.
  Member* current() {
    return depth_ == 1 && isObject && !members.empty() ? &members.back() : nullptr;
  }
  bool scalar(json::Kind kind) {
    if (Member* m = current()) m->kind = kind;
    return true;
  }
  bool number(double value, bool integral) {
    if (Member* m = current()) {
      m->kind = json::Kind::Number;
      m->number = value;
      m->integral = integral;
    }
    return true;
  }
  bool open(json::Kind kind) {
    if (depth_ == 0) isObject = kind == json::Kind::Object;
    if (Member* m = current()) m->kind = kind;
    ++depth_;
    if (depth_ > maxDepth) maxDepth = depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
};

int32_t expectedInt32(double d) {
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(d);  // truncates toward zero
}

// A value the reader returns lies inside the text and has the shape of its kind.
void checkValueShape(const std::string& text, const json::Value& v) {
  const char* begin = text.c_str();
  const char* end = begin + text.size();
  FUZZ_CHECK(v.begin >= begin && v.begin <= v.end && v.end <= end);
  switch (v.kind) {
    case json::Kind::String:
      FUZZ_CHECK(v.begin > begin && v.begin[-1] == '"' && *v.end == '"');
      break;
    case json::Kind::Number:
      FUZZ_CHECK(v.end > v.begin);
      FUZZ_CHECK(v.integral ==
                 (std::string(v.begin, v.end).find_first_of(".eE") == std::string::npos));
      break;
    case json::Kind::Object:
      FUZZ_CHECK(*v.begin == '{' && v.end[-1] == '}');
      break;
    case json::Kind::Array:
      FUZZ_CHECK(*v.begin == '[' && v.end[-1] == ']');
      break;
    case json::Kind::True:
    case json::Kind::False:
    case json::Kind::Null:
      break;
  }
}

// Unescaping into a smaller buffer gives a prefix of what a larger one gets, and
// never writes more than the buffer holds.
void checkUnescape(const char* begin, const char* end) {
  const size_t length = static_cast<size_t>(end - begin);
  std::string whole(length + 2, static_cast<char>(kUntouched));
  const size_t wholeLength = json::unescape(begin, end, whole.data(), length + 1);
  FUZZ_CHECK(wholeLength <= length);
  FUZZ_CHECK(whole[wholeLength] == '\0');
  FUZZ_CHECK(static_cast<unsigned char>(whole[length + 1]) == kUntouched);
  for (size_t capacity :
       {size_t{1}, size_t{2}, size_t{4}, oxerr::kComponentBytes, oxerr::kFileBytes}) {
    std::vector<char> out(capacity + 1, static_cast<char>(kUntouched));
    const size_t n = json::unescape(begin, end, out.data(), capacity);
    FUZZ_CHECK(n < capacity && out[n] == '\0');
    FUZZ_CHECK(static_cast<unsigned char>(out[capacity]) == kUntouched);
    FUZZ_CHECK(n <= wholeLength && std::memcmp(out.data(), whole.data(), n) == 0);
  }
}

// The reader agrees with a full parser on a valid object.
void checkAgainstParser(const std::string& text) {
  TopLevel parsed;
  if (!nlohmann::json::sax_parse(text, &parsed) || !parsed.isObject) return;
  if (parsed.maxDepth > json::kMaxNesting) return;  // refused by design

  std::vector<std::string> seen;
  for (const Member& m : parsed.members) {
    if (m.hasNul) continue;
    bool first = true;
    for (const std::string& s : seen) first = first && s != m.key;
    if (!first) continue;  // the reader gives the first occurrence
    seen.push_back(m.key);

    json::Value v{};
    FUZZ_CHECK(json::findMember(text.c_str(), m.key.c_str(), v));
    FUZZ_CHECK(v.kind == m.kind);
    checkValueShape(text, v);
    if (m.kind == json::Kind::String) {
      std::vector<char> out(static_cast<size_t>(v.end - v.begin) + 1);
      const size_t n = json::unescape(v.begin, v.end, out.data(), out.size());
      FUZZ_CHECK(std::string(out.data(), n) == m.text);
    } else if (m.kind == json::Kind::Number) {
      FUZZ_CHECK(v.integral == m.integral);
      FUZZ_CHECK(json::toInt32(v) == expectedInt32(m.number));
    } else if (m.kind == json::Kind::Object || m.kind == json::Kind::Array) {
      FUZZ_CHECK(nlohmann::json::accept(std::string(v.begin, v.end)));
    }
  }
  for (const char* name : {"component", "file", "line"}) {
    bool present = false;
    for (const std::string& s : seen) present = present || s == name;
    json::Value v{};
    if (!present) FUZZ_CHECK(!json::findMember(text.c_str(), name, v));
  }
}

// What the conversion must store for a string member: the unescaped tail of its
// escaped form, up to the first zero. Without escapes that is the plain tail.
void checkStoredText(const std::string& text, const char* name, const char* field, size_t bytes) {
  const size_t length = boundedLength(field, bytes);
  FUZZ_CHECK(length < bytes);
  json::Value v{};
  if (!json::findMember(text.c_str(), name, v) || v.kind != json::Kind::String) {
    FUZZ_CHECK(length == 0);
    return;
  }
  const std::string raw(v.begin, v.end);
  if (raw.find('\\') == std::string::npos) {
    const size_t keep = raw.size() < bytes - 1 ? raw.size() : bytes - 1;
    FUZZ_CHECK(std::string(field, length) == raw.substr(raw.size() - keep));
  }
}

// Throws the exception a driver's operation would, with the text in its buffer,
// and converts it as the handler ladder does, into a long and a short record.
void checkConversion(const std::string& text, Status code, Status held) {
  oxerr::Exception thrown;
  oxerr::JsonStatus& status = thrown.status();
  oxerr::setCode(status, code);
  const bool stored = text.size() + 2 <= oxerr::kMaxBufferBytes &&
                      status.reallocate(status, static_cast<uint32_t>(text.size() + 2)) &&
                      oxerr::storeJsonText(status, text.c_str());
  if (stored) {
    FUZZ_CHECK(status.json[status.capacity - 1] == oxerr::kBufferMark);
    FUZZ_CHECK(status.json[text.size()] == '\0');
  }

  try {
    throw thrown;
  } catch (const oxerr::ExceptionBase& caught) {
    // The thrown copy takes the text, unless its code is 0: a code that does
    // not win moves nothing.
    if (code != 0) {
      FUZZ_CHECK(*thrown.jsonText() == '\0');
      if (stored) FUZZ_CHECK(std::strcmp(caught.jsonText(), text.c_str()) == 0);
    } else {
      FUZZ_CHECK(*caught.jsonText() == '\0');
    }

    const bool takes = oxerr::takesCode(held, code);

    LongCallStatus record;
    std::memset(&record, kUntouched, sizeof record);
    record.head.size = oxerr::kLongStatusSize;
    record.head.code = held;
    oxerr::convertToCallStatus(caught.status(), record.head);
    FUZZ_CHECK(record.head.code == (takes ? code : held));
    FUZZ_CHECK(static_cast<unsigned char>(record.padding) == kUntouched);
    FUZZ_CHECK(allUntouched(reinterpret_cast<const unsigned char*>(&record.extra[1]),
                            sizeof record.extra - sizeof record.extra[0]));
    if (takes) {
      FUZZ_CHECK(record.extra[0] == 0);
      checkStoredText(stored ? text : "", "component", record.component, oxerr::kComponentBytes);
      checkStoredText(stored ? text : "", "file", record.file, oxerr::kFileBytes);
      json::Value v{};
      if (stored && json::findMember(text.c_str(), "line", v) && v.kind == json::Kind::Number) {
        FUZZ_CHECK(record.line == json::toInt32(v));
      } else {
        FUZZ_CHECK(record.line == 0);
      }
    } else {
      FUZZ_CHECK(allUntouched(reinterpret_cast<const unsigned char*>(record.component),
                              sizeof record.component + sizeof record.file));
    }

    // A short record is eight bytes: nothing after them is written.
    unsigned char bytes[sizeof(LongCallStatus)];
    std::memset(bytes, kUntouched, sizeof bytes);
    CallStatus head{oxerr::kShortStatusSize, held};
    std::memcpy(bytes, &head, sizeof head);
    oxerr::convertToCallStatus(caught.status(), *reinterpret_cast<CallStatus*>(bytes));
    std::memcpy(&head, bytes, sizeof head);
    FUZZ_CHECK(head.code == (takes ? code : held));
    FUZZ_CHECK(allUntouched(bytes + sizeof head, sizeof bytes - sizeof head));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The status text is zero-terminated: a zero byte ends it.
  std::string text(reinterpret_cast<const char*>(data), size);
  text.resize(std::strlen(text.c_str()));

  checkUnescape(text.c_str(), text.c_str() + text.size());
  json::Value v{};
  if (json::readValue(json::skipWhitespace(text.c_str()), v) != nullptr) checkValueShape(text, v);
  for (const char* name : {"component", "file", "line", ""}) {
    if (json::findMember(text.c_str(), name, v)) {
      checkValueShape(text, v);
      if (v.kind == json::Kind::String) checkUnescape(v.begin, v.end);
      (void)json::toInt32(v);
    }
  }
  checkAgainstParser(text);

  // An error into a clear record, an error over a warning, a warning that must
  // not replace a held warning, and codes that must change nothing.
  static constexpr Status kCases[][2] = {{-63195, 0},  {-61003, 61003}, {61060, 5},
                                         {-1, -52005}, {0, 0},          {7, 0}};
  for (const auto& c : kCases) checkConversion(text, c[0], c[1]);
  return 0;
}
