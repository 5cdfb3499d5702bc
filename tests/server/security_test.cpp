// The security defaults: owner-only Unix sockets, TCP only when asked for, TLS
// and a token off loopback, refused clients told why, tokens kept secret.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "admin_client.h"
#include "kavrel/kavrel.h"
#include "kavrel_remote/remote_status_codes.h"
#include "kavrel_sim/kavrel_sim.h"
#include "server_fixture.h"
#include "support/status_assertions.h"
#include "trevodevenum/element_types.h"
#include "wire.h"

using namespace servertest;
namespace wire = kavrel::wire::v1;

namespace {

constexpr char kToken[] = "s3cret-token-value";
constexpr uint32_t kU32 = static_cast<uint32_t>(trevo::ElementType::U32);

// The session is closed at once, so the caller gets only the status of the open and nothing stays
// open between checks. s keeps its 0 when no session was handed out, and then there is nothing to
// close.
KavrelStatus openStatus(const std::string& resource) {
  KavrelSession s = 0;
  const KavrelStatus status = KavrelDll_Open(kDemo, nullptr, resource.c_str(), 0, &s);
  if (s != 0) KavrelDll_Close(s, 0);
  return status;
}

// kavrel-server with these arguments must refuse to start; its output says why.
std::string refusedStart(const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env = {}) {
  TempFolder folder;
  std::vector<std::string> argv{KAVREL_SERVER_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  // Child sends stdout and stderr to the same file, so the reason is found whichever stream the
  // server wrote it to.
  Child server(argv, env, folder.file("out"));
  EXPECT_NE(0, server.wait(std::chrono::seconds(15)));
  return readFile(folder.file("out"));
}

TEST(Security, TheDefaultSocketIsTheOwnersAloneInTheRuntimeFolder) {
  TempFolder runtime;
  TempFolder folder;
  // Started through Child and not the Server fixture, because the fixture adds --listen and this
  // test needs the socket the server picks without it. The runtime folder is set for the child
  // alone here; the client in this process needs its own setenv further down.
  Child server({KAVREL_SERVER_BIN, "--ready-file", folder.file("ready")},
               {{"XDG_RUNTIME_DIR", runtime.path()}}, folder.file("log"));
  // Also ends when the server exits early. The stat below then fails and prints the log, and the
  // loop does not spin on.
  while (!std::filesystem::exists(folder.file("ready")) && server.running())
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  struct stat socketStat {};
  struct stat folderStat {};
  ASSERT_EQ(0, stat(runtime.file("kavrel/server.sock").c_str(), &socketStat))
      << readFile(folder.file("log"));
  ASSERT_EQ(0, stat(runtime.file("kavrel").c_str(), &folderStat));
  EXPECT_TRUE(S_ISSOCK(socketStat.st_mode));
  // The mask drops the file type bits and keeps the permissions: a socket with mode 0140600 gives
  // 0600.
  EXPECT_EQ(0600u, socketStat.st_mode & 0777);
  EXPECT_EQ(0700u, folderStat.st_mode & 0777);
  // The empty path of a name is that default socket.
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  EXPECT_STATUS(kSimStatusBitfileNotFound, openStatus("kavrel+unix:///sim0"))
      << "the server's working folder holds no demo.json, so this reached it";
  server.signal(SIGTERM);
  // Exit code 0 means the server handled SIGTERM itself. Had the signal killed it, Child would
  // report 128 + 15 = 143.
  EXPECT_EQ(0, server.wait());
}

TEST(Security, UnsafeListeningIsRefusedAtStart) {
  TempFolder folder;
  const Certificate certificate = makeCertificate(folder);
  writeFile(folder.file("token"), kToken);
  const struct {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    const char* says;
  } cases[] = {
      {{}, {{"XDG_RUNTIME_DIR", ""}}, "XDG_RUNTIME_DIR"},
      {{"--listen", "0.0.0.0:0"}, {}, "needs TLS"},
      {{"--listen", "0.0.0.0:0", "--token-file", folder.file("token")}, {}, "needs TLS"},
      {{"--listen", "0.0.0.0:0", "--tls-cert", certificate.cert, "--tls-key", certificate.key},
       {},
       "needs a client token"},
      {{"--listen", "127.0.0.1:0", "--tls-cert", certificate.cert},
       {},
       "both --tls-cert and --tls-key"},
      // Every user of the machine reaches a loopback port.
      {{"--listen", "127.0.0.1:0"}, {}, "needs a client token"},
      {{"--listen", "[::1]:0", "--tls-cert", certificate.cert, "--tls-key", certificate.key},
       {},
       "needs a client token"},
      {{"--listen", "0.0.0.0:0", "--tls-cert", certificate.cert, "--tls-key", certificate.key,
        "--no-token-on-loopback"},
       {},
       "needs a client token"},
      {{"--listen", "127.0.0.1:0", "--token", kToken}, {}, "a token is read only from"},
  };
  for (const auto& c : cases) {
    const std::string out = refusedStart(c.args, c.env);
    EXPECT_NE(std::string::npos, out.find(c.says)) << out;
    EXPECT_EQ(std::string::npos, out.find(kToken)) << "the token was printed";
  }
}

// A server started as a service would be: the token in its environment, on a
// loopback port. Its address once it listens, or "" when it did not start.
std::string startedOn(Child& server, const std::string& readyFile) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!std::filesystem::exists(readyFile) && server.running() &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::string address = readFile(readyFile);
  while (!address.empty() && address.back() == '\n') address.pop_back();
  return address;
}

TEST(Security, TheTokenLeavesTheProcessEnvironmentAndATakenPortIsRefused) {
  TempFolder folder;
  Child first({KAVREL_SERVER_BIN, "--listen", "127.0.0.1:0", "--bitfile-dir", folder.path(),
               "--ready-file", folder.file("ready")},
              {{"KAVREL_SERVER_TOKEN", kToken}}, folder.file("first.log"));
  const std::string address = startedOn(first, folder.file("ready"));
  ASSERT_FALSE(address.empty()) << readFile(folder.file("first.log"));
  const std::string environment = readFile("/proc/" + std::to_string(first.pid()) + "/environ");
  EXPECT_FALSE(environment.empty());
  EXPECT_EQ(std::string::npos, environment.find(kToken)) << "the token stays readable";

  // The same port again: refused, as a live socket is.
  Child second({KAVREL_SERVER_BIN, "--listen", address, "--bitfile-dir", folder.path(),
                "--no-token-on-loopback"},
               {}, folder.file("second.log"));
  EXPECT_NE(0, second.wait(std::chrono::seconds(15)));
  EXPECT_NE(std::string::npos, readFile(folder.file("second.log")).find("in use"))
      << readFile(folder.file("second.log"));
  first.signal(SIGTERM);
  EXPECT_EQ(0, first.wait());
}

TEST(Security, ClientsWithoutTheRightTokenAreRefused) {
  Server server(Server::Config{Transport::TlsTcp, kToken, {}});
  const auto env = server.clientEnvironment();
  setenv("KAVREL_REMOTE_CA_FILE", env.at("KAVREL_REMOTE_CA_FILE").c_str(), 1);
  const std::string resource = server.resource("sim0");
  const struct {
    const char* token;
    KavrelStatus expected;
  } cases[] = {{nullptr, kRemoteStatusServerUnauthenticated},
               {"wrong", kRemoteStatusServerUnauthenticated},
               {"s3cret-token-valu", kRemoteStatusServerUnauthenticated},
               {kToken, kStatusSuccess}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token ? c.token : "no token");
    if (c.token)
      setenv("KAVREL_REMOTE_TOKEN", c.token, 1);
    else
      unsetenv("KAVREL_REMOTE_TOKEN");
    EXPECT_STATUS(c.expected, openStatus(resource));
  }
  // From a file, as a service would keep it.
  TempFolder folder;
  writeFile(folder.file("token"), std::string(kToken) + "\n");
  unsetenv("KAVREL_REMOTE_TOKEN");
  setenv("KAVREL_REMOTE_TOKEN_FILE", folder.file("token").c_str(), 1);
  EXPECT_STATUS(kStatusSuccess, openStatus(resource));
  EXPECT_EQ(0u, kavrelsim_openHandleCount());
  EXPECT_EQ(0, server.stop());
  const std::string log = server.log();
  EXPECT_NE(std::string::npos, log.find("the client token is wrong")) << log;
  EXPECT_NE(std::string::npos, log.find("the call carries none")) << log;
  EXPECT_EQ(std::string::npos, log.find(kToken)) << "the token reached the log";
}

TEST(Security, TheLogSaysWhatClientsDidAndNothingSecret) {
  Server server(Server::Config{Transport::TlsTcp, kToken, {}});
  server.useFromThisProcess();
  KavrelSession s = 0;
  EXPECT_STATUS(kSimStatusBitfileNotFound,
                KavrelDll_Open("missing.json", nullptr, server.resource("sim0").c_str(), 0, &s));
  ASSERT_STATUS(kStatusSuccess,
                KavrelDll_Open(kDemo, nullptr, server.resource("sim0").c_str(), 0, &s));
  EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(s, 0));
  EXPECT_EQ(0, server.stop());
  const std::string log = server.log();
  for (const char* says : {"attached from", "detached", "could not open missing.json on sim0",
                           "opened demo.json on sim0"})
    EXPECT_NE(std::string::npos, log.find(says)) << says << " is not in\n" << log;
  EXPECT_EQ(std::string::npos, log.find("opened missing.json")) << log;
  EXPECT_EQ(std::string::npos, log.find(kToken)) << "the token reached the log";
}

TEST(Security, TheClientNeverTalksPlainTextOffLoopback) {
  // 192.0.2.0/24 is reserved for documentation: nothing is sent there, the client
  // refuses before connecting.
  unsetenv("KAVREL_REMOTE_CA_FILE");
  EXPECT_STATUS(kRemoteStatusServerUnauthenticated, openStatus("kavrel://192.0.2.1:7000/sim0"));
  // And TLS to a loopback server without the roots to check it fails.
  Server server(Server::Config{Transport::TlsTcp, "", {}});
  EXPECT_STATUS(kRemoteStatusServerUnreachable, openStatus(server.resource("sim0")));
  EXPECT_EQ(0, server.stop());
}

TEST(Security, DifferentProtocolVersionsRefuseEachOther) {
  // The server refuses a client of another version and says which it speaks.
  Server server(Server::Config{});
  auto stub = wire::Target::NewStub(channelTo(server));
  const std::string ours = std::to_string(kavrel_wire::kProtocolVersion);
  for (const std::string& version :
       {std::to_string(kavrel_wire::kProtocolVersion + 1), std::string("0"), std::string("one")}) {
    grpc::ClientContext context;
    addClientMetadata(context, "", version);
    wire::HelloRequest hello;
    hello.set_protocol(kavrel_wire::kProtocolVersion + 1);
    wire::HelloReply reply;
    const grpc::Status status = stub->Hello(&context, hello, &reply);
    EXPECT_EQ(grpc::StatusCode::FAILED_PRECONDITION, status.error_code()) << version;
    EXPECT_NE(std::string::npos, status.error_message().find("protocol version " + ours));
  }
  EXPECT_EQ(0, server.stop());

  // The client refuses a server that answers with another version.
  struct NewerServer final : wire::Target::Service {
    grpc::Status Hello(grpc::ServerContext*, const wire::HelloRequest*,
                       wire::HelloReply* reply) override {
      reply->set_protocol(kavrel_wire::kProtocolVersion + 1);
      return grpc::Status::OK;
    }
  } newer;
  TempFolder folder;
  grpc::ServerBuilder builder;
  builder.AddListeningPort("unix:" + folder.file("newer.sock"), grpc::InsecureServerCredentials());
  builder.RegisterService(&newer);
  std::unique_ptr<grpc::Server> fake = builder.BuildAndStart();
  ASSERT_TRUE(fake);
  EXPECT_STATUS(kRemoteStatusServerVersionMismatch,
                openStatus("kavrel+unix://" + folder.file("newer.sock") + "/sim0"));
  fake->Shutdown();
}

TEST(Security, NoClientActsForAnotherWhateverIdItClaims) {
  Server server(Server::Config{});
  server.useFromThisProcess();
  KavrelSession victim = 0;
  ASSERT_STATUS(kStatusSuccess,
                KavrelDll_Open(kDemo, nullptr, server.resource("sim0").c_str(), 0, &victim));
  ASSERT_STATUS(kStatusSuccess, KavrelDll_WriteU32(victim, 8, 1234));
  const auto listed = listTargets(server);
  ASSERT_EQ(1, sessionCount(listed));
  const uint64_t session = listed.targets(0).sessions(0).session();
  const std::string shown = listed.targets(0).sessions(0).client();
  ASSERT_FALSE(shown.empty());

  WireClient stranger(server);
  EXPECT_NE(shown, stranger.id()) << "ListTargets shows a client's own id";
  wire::Reply reply;
  // Without an id, or with what ListTargets shows of the victim, a call comes from
  // no attached client of this server.
  for (const std::string& claimed : {std::string("none"), shown}) {
    SCOPED_TRACE(claimed);
    grpc::ClientContext context;
    addClientMetadata(context, "", "", claimed == "none" ? "" : claimed);
    wire::Request request;
    request.set_session(session);
    request.set_op(wire::OP_READ_REGISTER);
    request.set_type(kU32);
    request.add_arg(8);
    EXPECT_EQ(grpc::StatusCode::UNAVAILABLE,
              stranger.target().Call(&context, request, &reply).error_code());
  }
  // An Attach takes only an id the server drew for a Hello.
  {
    grpc::ClientContext context;
    addClientMetadata(context, "", "", shown);
    auto attach = stranger.target().Attach(&context);
    attach->WritesDone();
    wire::AttachMessage ignored;
    while (attach->Read(&ignored)) {
    }
    EXPECT_EQ(grpc::StatusCode::UNAUTHENTICATED, attach->Finish().error_code());
  }
  // Under its own id, the stranger sees nothing of the victim's session.
  for (const wire::Op op : {wire::OP_READ_REGISTER, wire::OP_CLOSE}) {
    ASSERT_TRUE(stranger.call(session, op, {8, 0}, &reply, "", kU32).ok());
    EXPECT_STATUS(kStatusInvalidSession, reply.code());
  }
  uint32_t gain = 0;
  EXPECT_STATUS(kStatusSuccess, KavrelDll_ReadU32(victim, 8, &gain));
  EXPECT_EQ(1234u, gain);
  EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(victim, 0));
  EXPECT_EQ(0, server.stop());
}

// The server's resident memory in KiB.
[[maybe_unused]] long residentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

TEST(Security, HostileRequestsGetAStatusAndLeaveNothingBehind) {
  Server server(Server::Config{});
  WireClient client(server);
  const uint64_t session = client.open("sim0");
  wire::Reply reply;

  // Names the target would read differently, refused before any target sees them.
  for (const std::string& name :
       {std::string("sim0\0x", 6), std::string("sim0\n"), std::string("\x7f")}) {
    grpc::ClientContext context;
    client.prepare(context);
    wire::OpenSessionRequest request;
    request.set_target(name);
    wire::Reply made;
    ASSERT_TRUE(client.target().OpenSession(&context, request, &made).ok());
    EXPECT_STATUS(kSimStatusUnknownResource, made.code());
    EXPECT_EQ(0u, made.session());
  }

  // A count whose byte size wraps to the four bytes sent.
  const uint64_t wrapping = (uint64_t{1} << 62) + 1;
  ASSERT_TRUE(
      client.call(session, wire::OP_WRITE_ARRAY, {16, 0, wrapping}, &reply, "abcd", kU32).ok());
  EXPECT_STATUS(kSimStatusInvalidArgument, reply.code());

  // Releases on FIFO numbers the target does not have: each is refused, and none
  // leaves anything in the server.
  auto releases = [&](uint32_t first, uint32_t count) {
    for (uint32_t fifo = first; fifo < first + count; ++fifo) {
      wire::Reply refused;
      ASSERT_TRUE(client.call(session, wire::OP_RELEASE, {fifo, 1}, &refused).ok());
      ASSERT_LT(refused.code(), 0);
    }
  };
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers' own memory (AddressSanitizer's quarantine of freed blocks,
  // ThreadSanitizer's shadow) makes the resident size say nothing of what the
  // server still holds, and their calls are slow: fewer calls, no measure.
  releases(1000, 2000);
#else
  releases(1000, 2000);  // the server's own buffers reach their size
  const long before = residentKiB(server.pid());
  releases(10000, 20000);
  const long after = residentKiB(server.pid());
  EXPECT_LT(after - before, 1024) << "the server grew by " << after - before << " KiB";
#endif
  EXPECT_EQ(0, server.stop()) << server.log();
}

}  // namespace
