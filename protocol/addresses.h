// Where a server listens, as the server and its clients both reckon it.
#pragma once

#include <string>

namespace kavrel_wire {

// Whether host (a name, an IPv4 or an IPv6 address without brackets) is this
// machine's loopback: localhost, 127.0.0.0/8 or ::1.
bool isLoopbackHost(const std::string& host);

// The default socket, $XDG_RUNTIME_DIR/kavrel/server.sock; empty when
// XDG_RUNTIME_DIR is not an absolute path.
std::string defaultSocketPath();

}  // namespace kavrel_wire
