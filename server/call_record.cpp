/*
 * Turns calls and their results into entries in Activity, and codes, operations and client
 * metadata into text for people. A CallRecord spans one call: its constructor marks the call begun
 * and its destructor marks it ended, so every way out of the caller's scope ends it. In between,
 * finished or copied takes the result: a negative code becomes a failure event, others may add an
 * event or a count. The activity and the session are held by reference and must outlive the
 * record.
 */
#include "call_record.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "kavrel/kavrel.h"
#include "kavrel_sim/sim_status_codes.h"

namespace kavrel_server {
namespace wire = kavrel::wire::v1;

namespace {

// The wire's operation names, lower case with spaces: made once from the
// protocol's own enum, so that a new operation is named without a second list.
const std::array<std::string, wire::Op_ARRAYSIZE>& callNames() {
  // Built on first use, under the language's guarantee that concurrent callers wait for it. The
  // strings then stay put, which matters because callName hands out pointers into them and
  // Activity keeps such pointers.
  static const auto names = [] {
    std::array<std::string, wire::Op_ARRAYSIZE> out;
    for (int op = 0; op < wire::Op_ARRAYSIZE; ++op) {
      // A number the enum skips keeps an empty name, so the array can still be indexed by the
      // operation's value.
      if (!wire::Op_IsValid(op)) continue;
      std::string name = wire::Op_Name(static_cast<wire::Op>(op));
      if (name.rfind("OP_", 0) == 0) name = name.substr(3);
      for (char& c : name) c = c == '_' ? ' ' : static_cast<char>(std::tolower(c));
      out[op] = name;
    }
    return out;
  }();
  return names;
}

// A missing argument reads as 0, so a short request never indexes past its end.
uint64_t arg(const wire::Request& r, int i) {
  return i < r.arg_size() ? r.arg(i) : 0;
}

// A reported field: printable characters only, and not too many of them.
std::string cleaned(const std::string& text) {
  // Spaces and ';' are dropped along with control and non-ASCII characters: "a b;c" becomes "abc".
  // At most 64 characters are kept.
  std::string out;
  for (char c : text)
    if (c > ' ' && c < 127 && c != ';' && out.size() < 64) out += c;
  return out;
}

}  // namespace

ClientIdentity reportedIdentity(const grpc::ServerContext& context) {
  ClientIdentity who;
  who.peer = cleaned(context.peer());
  // A Unix socket's peer has no address to show.
  if (who.peer == "unix:") who.peer = "Unix socket";
  auto found = context.client_metadata().find(kavrel_wire::kProcessKey);
  if (found == context.client_metadata().end()) return who;
  // The client chooses the length, so no more than the first 512 bytes are parsed.
  const std::string text(found->second.data(), std::min<size_t>(found->second.size(), 512));
  size_t start = 0;
  // Splits at ';': in "pid=12;host=lab" the first field ends at 6 and the next starts at 7. The
  // last field ends at the text's size, and start then lies one past it, which ends the loop.
  // Unknown keys are ignored, and a repeated key keeps its last value.
  while (start <= text.size()) {
    const size_t end = std::min(text.find(';', start), text.size());
    const std::string field = text.substr(start, end - start);
    const size_t equals = field.find('=');
    if (equals != std::string::npos) {
      const std::string key = field.substr(0, equals);
      const std::string value = cleaned(field.substr(equals + 1));
      if (key == "pid") who.pid = value;
      if (key == "user") who.user = value;
      if (key == "host") who.host = value;
    }
    start = end + 1;
  }
  return who;
}

const char* callName(wire::Op op) {
  const auto& names = callNames();
  // An operation number from the wire may lie outside the enum, so it is checked before it indexes
  // the array.
  return op >= 0 && op < static_cast<int>(names.size()) ? names[op].c_str() : "call";
}

std::string statusText(int32_t code) {
  const char* name = KavrelStatusName(code);
  const char* meaning = KavrelStatusMeaning(code);
  // The simulated target's names are asked only when the library knows none; if both fail, the
  // bare number is shown, as in "status -5".
  if (name == nullptr) {
    name = KavrelSimStatusName(code);
    meaning = KavrelSimStatusMeaning(code);
  }
  if (name == nullptr) return "status " + std::to_string(code);
  return std::string(name) + " (" + std::to_string(code) + ")" +
         (meaning != nullptr ? std::string(": ") + meaning : std::string());
}

CallRecord::CallRecord(Activity& activity, const HostedSession& session, const char* name)
    : activity_(activity), session_(session), name_(name) {
  activity_.callBegan(session_.id(), name_);
}

CallRecord::~CallRecord() {
  activity_.callEnded(session_.id());
}

void CallRecord::failed(int32_t code, const std::string& sentence) {
  activity_.event(session_.target(), "failure",
                  "session " + std::to_string(session_.id()) + ": " + name_ +
                      " failed: " + statusText(code) + (sentence.empty() ? "" : "; " + sentence));
}

void CallRecord::finished(const wire::Request& request, const wire::Reply& reply) {
  const int32_t code = reply.code();
  const std::string who = "session " + std::to_string(session_.id());
  // Only negative codes are failures; a positive one is handled like 0.
  if (code < 0) return failed(code, reply.failure());
  switch (request.op()) {
    case wire::OP_OPEN:
      activity_.event(session_.target(), "open", who + " opened " + request.text());
      break;
    case wire::OP_DOWNLOAD:
      activity_.event(session_.target(), "download", who + " downloaded the image");
      break;
    case wire::OP_WAIT_IRQS:
      // The interrupts in the first output count only when the second is 0; a reply with fewer
      // than two outputs counts nothing.
      if (reply.out_size() > 1 && reply.out(1) == 0)
        activity_.interruptsSeen(session_.target(), static_cast<uint32_t>(reply.out(0)));
      break;
    case wire::OP_RELEASE:
      // FIFO number and element count come from the request, as its first and second arguments.
      activity_.fifoMoved(session_.target(), static_cast<uint32_t>(arg(request, 0)),
                          arg(request, 1));
      break;
    default:
      break;
  }
}

void CallRecord::copied(uint32_t fifo, uint64_t count, int32_t code, bool timedOut) {
  if (code < 0) return failed(code, "");
  // A copy that timed out is neither a failure event nor counted as moved elements.
  if (!timedOut) activity_.fifoMoved(session_.target(), fifo, count);
}

}  // namespace kavrel_server
