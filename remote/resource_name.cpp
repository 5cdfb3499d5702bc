/*
 * Turns a resource string into a transport, an address and a target name, and turns the parts back
 * into an address for gRPC. parseRemoteName picks the scheme, splits at the last slash, decodes
 * what follows it and then checks what precedes it as a socket path or as host and port. The first
 * broken rule ends the parse with no name returned.
 */
#include "resource_name.h"

#include <cstdlib>
#include <cstring>

#include "addresses.h"

namespace kavrel_remote {
namespace {

constexpr char kTcpScheme[] = "kavrel://";
constexpr char kUnixScheme[] = "kavrel+unix://";

bool startsWith(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The cap of five digits comes before atoi, so the number is at most 99999 and fits an int; 65535
// passes and 65536 does not.
bool allDigits(const std::string& s) {
  if (s.empty() || s.size() > 5) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return std::atoi(s.c_str()) <= 65535;
}

}  // namespace

std::string RemoteName::grpcTarget() const {
  if (unixSocket) return "unix:" + path;
  // The parser stores an IPv6 host without its brackets, so they are put back here: host ::1 with
  // port 80 gives [::1]:80.
  if (host.find(':') != std::string::npos) return "[" + host + "]:" + port;
  return host + ":" + port;
}

bool RemoteName::loopback() const {
  return unixSocket || kavrel_wire::isLoopbackHost(host);
}

bool isRemoteName(const char* resource) {
  return resource != nullptr && (std::strncmp(resource, kTcpScheme, sizeof(kTcpScheme) - 1) == 0 ||
                                 std::strncmp(resource, kUnixScheme, sizeof(kUnixScheme) - 1) == 0);
}

std::optional<std::string> percentDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // A missing digit counts as a bad one, so text ending in "%4" is refused without reading past
    // its end. For "%3A", hi is 3 and lo is 10, which gives 58, a colon.
    const int hi = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
    const int lo = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::optional<RemoteName> parseRemoteName(const std::string& resource, std::string* why) {
  auto refuse = [&](const std::string& sentence) -> std::optional<RemoteName> {
    if (why != nullptr) *why = "\"" + resource.substr(0, 120) + "\": " + sentence;
    return std::nullopt;
  };
  RemoteName name;
  std::string rest;
  if (startsWith(resource, kUnixScheme)) {
    name.unixSocket = true;
    rest = resource.substr(sizeof(kUnixScheme) - 1);
  } else if (startsWith(resource, kTcpScheme)) {
    rest = resource.substr(sizeof(kTcpScheme) - 1);
  } else {
    return refuse("not kavrel://HOST:PORT/NAME or kavrel+unix://PATH/NAME");
  }
  // The split comes before decoding, so a slash inside a name can be written as %2F.
  const size_t slash = rest.rfind('/');
  if (slash == std::string::npos) return refuse("no /NAME of a target");
  const std::optional<std::string> target = percentDecode(rest.substr(slash + 1));
  if (!target) return refuse("a % in the target's name is not followed by two hex digits");
  if (target->empty()) return refuse("no target name after the last /");
  // unsigned char keeps bytes from 0x80 up, as in UTF-8, out of the control range; as a signed
  // char they would be negative.
  for (unsigned char c : *target)
    if (c < 0x20 || c == 0x7f) return refuse("the target's name holds NUL or a control character");
  name.target = *target;
  const std::string where = rest.substr(0, slash);

  if (name.unixSocket) {
    name.path = where.empty() ? kavrel_wire::defaultSocketPath() : where;
    if (name.path.empty())
      return refuse("the default socket needs XDG_RUNTIME_DIR, which is not set");
    if (name.path[0] != '/') return refuse("the socket's path is not absolute");
    return name;
  }
  // HOST:PORT, with an IPv6 host in brackets.
  std::string host;
  std::string port;
  if (!where.empty() && where[0] == '[') {
    // For "[::1]:80", close is 4, the host is the three characters before it and the port starts
    // at index 6.
    const size_t close = where.find(']');
    if (close == std::string::npos || close + 1 >= where.size() || where[close + 1] != ':')
      return refuse("an IPv6 host is [ADDRESS]:PORT");
    host = where.substr(1, close - 1);
    port = where.substr(close + 2);
  } else {
    const size_t colon = where.find(':');
    if (colon == std::string::npos) return refuse("no :PORT after the host");
    if (where.find(':', colon + 1) != std::string::npos)
      return refuse("an IPv6 host goes in brackets: [ADDRESS]:PORT");
    host = where.substr(0, colon);
    port = where.substr(colon + 1);
  }
  // Catches "[]:80" and also a path before the port, as in "h/x:80".
  if (host.empty() || host.find('/') != std::string::npos) return refuse("no host before :PORT");
  if (!allDigits(port)) return refuse("the port is not a number from 0 to 65535");
  name.host = host;
  name.port = port;
  return name;
}

}  // namespace kavrel_remote
