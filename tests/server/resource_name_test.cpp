// The grammar of remote resource names, as the client splits them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "resource_name.h"

using kavrel_remote::parseRemoteName;

namespace {

TEST(RemoteNames, WellFormedNamesSplitIntoTransportAddressAndDecodedTarget) {
  setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  const struct {
    const char* text;
    const char* grpcTarget;
    const char* target;
    bool loopback;
  } cases[] = {
      {"kavrel://bench-host:7000/sim0", "bench-host:7000", "sim0", false},
      {"kavrel://127.0.0.5:1/RIO0", "127.0.0.5:1", "RIO0", true},
      {"kavrel://localhost:7000/server%3Asim0", "localhost:7000", "server:sim0", true},
      {"kavrel://[::1]:7000/a%2Fb", "[::1]:7000", "a/b", true},
      {"kavrel://10.0.0.1:7000/sim0", "10.0.0.1:7000", "sim0", false},
      {"kavrel+unix:///tmp/k/server.sock/sim%200", "unix:/tmp/k/server.sock", "sim 0", true},
      {"kavrel+unix:///sim0", "unix:/run/user/1000/kavrel/server.sock", "sim0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto name = parseRemoteName(c.text);
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(c.grpcTarget, name->grpcTarget());
    EXPECT_EQ(c.target, name->target);
    EXPECT_EQ(c.loopback, name->loopback());
  }
}

TEST(RemoteNames, MalformedNamesAreRefused) {
  unsetenv("XDG_RUNTIME_DIR");
  for (const char* text : {
           "kavrel://host/sim0",             // no port
           "kavrel://host:99999/sim0",       // port out of range
           "kavrel://host:70a/sim0",         // port not a number
           "kavrel://:7000/sim0",            // no host
           "kavrel://a:b:7000/sim0",         // a bare IPv6 address
           "kavrel://[::1/sim0",             // unclosed bracket
           "kavrel://host:7000/",            // no target
           "kavrel://host:7000/a%zz",        // bad escape
           "kavrel://host:7000/a%4",         // short escape
           "kavrel://host:7000/a%00b",       // NUL in the target
           "kavrel://host:7000/a%0Ab",       // a control character in the target
           "kavrel://host:7000/a%7F",        // DEL in the target
           "kavrel+unix://run/k.sock/sim0",  // relative socket path
           "kavrel+unix:///sim0",            // default socket without XDG_RUNTIME_DIR
           "kavrel:/host:7000/sim0",         // not the scheme
       }) {
    EXPECT_FALSE(parseRemoteName(text).has_value()) << text;
  }
}

}  // namespace
