/*
 * Works out addresses from text and the environment alone; no name is looked up, so a host name
 * other than localhost counts as not loopback.
 */
#include "addresses.h"

#include <arpa/inet.h>

#include <cstdlib>

namespace kavrel_wire {

bool isLoopbackHost(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

std::string defaultSocketPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return "";
  return std::string(runtime) + "/kavrel/server.sock";
}

}  // namespace kavrel_wire
