// Resource names of targets in a target server:
//
//   kavrel://HOST:PORT/NAME        TCP; HOST is a name, an IPv4 address or [IPv6]
//   kavrel+unix://PATH/NAME        a Unix socket at the absolute PATH; an empty PATH
//                                  ("kavrel+unix:///sim0") is the server's default
//                                  socket, $XDG_RUNTIME_DIR/kavrel/server.sock
//
// NAME is everything after the last '/', percent-decoded ("server%3Asim0" is
// "server:sim0"); it names the target on the server.
#pragma once

#include <optional>
#include <string>

namespace kavrel_remote {

struct RemoteName {
  bool unixSocket = false;
  std::string host;    // TCP: the host without brackets
  std::string port;    // TCP
  std::string path;    // Unix: the socket's path
  std::string target;  // the decoded NAME
  // The gRPC target string: "unix:PATH" or "HOST:PORT" ("[v6]:PORT").
  std::string grpcTarget() const;
  // Whether the host is a loopback address or "localhost".
  bool loopback() const;
};

// Whether resource starts with one of the two schemes (it is then ours to parse).
bool isRemoteName(const char* resource);

// The parts of a remote name, or nothing when it breaks the grammar, with *why
// the sentence that says which part.
std::optional<RemoteName> parseRemoteName(const std::string& resource, std::string* why = nullptr);

// %XX sequences decoded; nothing for a '%' not followed by two hex digits.
std::optional<std::string> percentDecode(const std::string& text);

}  // namespace kavrel_remote
