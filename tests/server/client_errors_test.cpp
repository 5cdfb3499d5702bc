// A remote open that fails says why in its own sentence (the thread's last error
// text), one per cause, and the client's settings are read safely: files that are
// not regular files, or too large, and deadlines out of range are refused at once.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>

#include "kavrel/kavrel.h"
#include "kavrel_remote/remote_status_codes.h"
#include "kavrel_sim/kavrel_sim.h"
#include "server_fixture.h"
#include "support/status_assertions.h"

using namespace servertest;

namespace {

// The token the secured server demands; the wrong-token case sends another.
constexpr char kToken[] = "the-clients-token";

// The client's settings, cleared for each case.
const char* const kSettings[] = {"KAVREL_REMOTE_CA_FILE", "KAVREL_REMOTE_TOKEN",
                                 "KAVREL_REMOTE_TOKEN_FILE", "KAVREL_REMOTE_DEADLINE_MS"};

struct Outcome {
  KavrelStatus status;
  std::string sentence;
};

// Opens resource under the settings now in the environment. The error text is fetched before the
// close, as a later call on this thread could replace it. An open that succeeds is closed again,
// so no case leaves a handle for the count at the end.
Outcome openOutcome(const std::string& resource) {
  KavrelSession s = 0;
  const KavrelStatus status = KavrelDll_Open(kDemo, nullptr, resource.c_str(), 0, &s);
  Outcome outcome{status, kavrelsim_lastErrorText()};
  if (s != 0) KavrelDll_Close(s, 0);
  return outcome;
}

// A socket bound and never listened on: a Unix path that refuses connections,
// or a loopback port that does.
struct DeadEnd {
  explicit DeadEnd(const std::string& path) : fd(socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies one byte less than the array holds, so the zero from the initialisation still ends
    // the path; a longer path is cut.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
  }
  // Binds to port 0, which lets the kernel choose a free port; getsockname then tells which one.
  // The socket stays bound for the object's life, so no other process can start listening there
  // meanwhile.
  DeadEnd() : fd(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  ~DeadEnd() { close(fd); }
  int fd;
  // Stays 0 for a Unix socket.
  int port = 0;
};

TEST(ClientErrors, EachCauseHasItsOwnSentence) {
  Server plain(Server::Config{});
  Server secured(Server::Config{Transport::TlsTcp, kToken, {}});
  const auto tls = secured.clientEnvironment();
  TempFolder folder;
  DeadEnd staleSocket(folder.file("stale.sock"));
  DeadEnd closedPort;
  // 2 << 20 is 2097152 bytes, 2 MiB, which the client must find too large for a token file.
  writeFile(folder.file("big"), std::string(2 << 20, 'x'));
  // Nobody writes to this pipe, so a client that simply opened it for reading would hang instead
  // of failing.
  ASSERT_EQ(0, mkfifo(folder.file("pipe").c_str(), 0600));
  const std::string port = std::to_string(closedPort.port);
  // One row of the table: the settings to make, the name to open, and the status and part of the
  // sentence that must come back.
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string resource;
    KavrelStatus status;
    const char* says;
  };
  const std::string ca = tls.at("KAVREL_REMOTE_CA_FILE");
  // The cases with bad files and deadlines name the plain server, which would otherwise accept the
  // open, so the failure can only come from the setting. /dev/zero never ends, so reading it whole
  // would never finish. Port 70000 is above the highest, 65535. "10s" starts with digits, so a
  // parser that stopped at the first other character would take it for 10.
  const std::vector<Case> cases{
      {"a missing socket",
       {},
       "kavrel+unix://" + folder.file("none.sock") + "/sim0",
       kRemoteStatusServerUnreachable,
       "does not exist"},
      {"a socket nobody listens on",
       {},
       "kavrel+unix://" + folder.file("stale.sock") + "/sim0",
       kRemoteStatusServerUnreachable,
       "one that is gone left it behind"},
      {"a refused port",
       {},
       "kavrel://127.0.0.1:" + port + "/sim0",
       kRemoteStatusServerUnreachable,
       "connection refused"},
      {"a port out of range", {}, "kavrel://127.0.0.1:70000/sim0", kRemoteStatusBadName, "port"},
      {"plain text to a TLS server",
       {{"KAVREL_REMOTE_TOKEN", kToken}},
       secured.resource("sim0"),
       kRemoteStatusServerUnreachable,
       "set KAVREL_REMOTE_CA_FILE"},
      {"TLS to a plain-text server",
       {{"KAVREL_REMOTE_CA_FILE", ca}},
       plain.resource("sim0"),
       kRemoteStatusServerUnreachable,
       "TLS handshake"},
      {"no token",
       {{"KAVREL_REMOTE_CA_FILE", ca}},
       secured.resource("sim0"),
       kRemoteStatusServerUnauthenticated,
       "the client has none"},
      {"a wrong token",
       {{"KAVREL_REMOTE_CA_FILE", ca}, {"KAVREL_REMOTE_TOKEN", "wrong"}},
       secured.resource("sim0"),
       kRemoteStatusServerUnauthenticated,
       "the client token is wrong"},
      {"a misspelt scheme",
       {},
       "kavrel+unx:///sim0",
       kSimStatusUnknownResource,
       "did you mean kavrel+unix://?"},
      {"a CA file that is a named pipe",
       {{"KAVREL_REMOTE_CA_FILE", folder.file("pipe")}},
       plain.resource("sim0"),
       kRemoteStatusServerUnauthenticated,
       "not a regular file"},
      {"a CA file that is a device",
       {{"KAVREL_REMOTE_CA_FILE", "/dev/zero"}},
       plain.resource("sim0"),
       kRemoteStatusServerUnauthenticated,
       "not a regular file"},
      {"a token file that is a named pipe",
       {{"KAVREL_REMOTE_TOKEN_FILE", folder.file("pipe")}},
       plain.resource("sim0"),
       kRemoteStatusServerUnauthenticated,
       "not a regular file"},
      {"a token file too large",
       {{"KAVREL_REMOTE_TOKEN_FILE", folder.file("big")}},
       plain.resource("sim0"),
       kRemoteStatusServerUnauthenticated,
       "larger than"},
      {"a deadline beyond any clock",
       {{"KAVREL_REMOTE_DEADLINE_MS", "7400000000000"}},
       plain.resource("sim0"),
       kRemoteStatusInvalidArgument,
       "KAVREL_REMOTE_DEADLINE_MS"},
      {"a deadline that is no number",
       {{"KAVREL_REMOTE_DEADLINE_MS", "10s"}},
       plain.resource("sim0"),
       kRemoteStatusInvalidArgument,
       "not a number of milliseconds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All four go first, or a case would inherit what the one before it set.
    for (const char* name : kSettings) unsetenv(name);
    for (const auto& [k, v] : c.env) setenv(k.c_str(), v.c_str(), 1);
    const Outcome outcome = openOutcome(c.resource);
    EXPECT_STATUS(c.status, outcome.status);
    EXPECT_NE(std::string::npos, outcome.sentence.find(c.says)) << outcome.sentence;
  }
  // The environment belongs to the whole process, so later tests would see the last case's
  // settings.
  for (const char* name : kSettings) unsetenv(name);
  EXPECT_EQ(0u, kavrelsim_openHandleCount());
  EXPECT_EQ(0, plain.stop()) << plain.log();
  EXPECT_EQ(0, secured.stop()) << secured.log();
  // gRPC's own lines about the failed handshakes are the server's debug lines.
  std::istringstream lines(secured.log());
  // Searching for "andshake" finds both Handshake and handshake.
  for (std::string line; std::getline(lines, line);)
    if (line.find("andshake") != std::string::npos) {
      // rfind from position 0 can match only at the start of the line, so 0 means the line begins
      // with this prefix.
      EXPECT_EQ(0u, line.rfind("kavrel-server: debug: grpc: ", 0)) << line;
    }
}

TEST(ClientErrors, AServerThatTakesTheConnectionButNeverAnswersSaysSo) {
  Server server(Server::Config{});
  setenv("KAVREL_REMOTE_DEADLINE_MS", "300", 1);
  // The kernel still completes connections to a stopped process's listening socket, but nothing
  // answers on them: the client connects and then waits out its 300 ms.
  kill(server.pid(), SIGSTOP);
  const Outcome outcome = openOutcome(server.resource("sim0"));
  // Has to come before stop, since a stopped process cannot shut itself down.
  kill(server.pid(), SIGCONT);
  unsetenv("KAVREL_REMOTE_DEADLINE_MS");
  EXPECT_STATUS(kRemoteStatusServerUnreachable, outcome.status);
  EXPECT_NE(std::string::npos, outcome.sentence.find("did not answer within 300 ms"))
      << outcome.sentence;
  EXPECT_EQ(0, server.stop()) << server.log();
}

}  // namespace
