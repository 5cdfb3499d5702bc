// The kavrel tool takes remote names as it takes local ones.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "kavrel/kavrel.h"
#include "kavrel_remote/remote_status_codes.h"
#include "kavrel_sim/kavrel_sim.h"
#include "server_fixture.h"
#include "wire.h"

using namespace servertest;

namespace {

struct CliRun {
  int code;
  std::string out;
};

// Runs the tool to its end with the environment a client of server needs. Input, when there is
// some, goes through a file that becomes the tool's stdin. The folder is declared before the child
// and so outlives it.
CliRun kavrel(const Server& server, std::vector<std::string> args, const std::string& input = "") {
  TempFolder folder;
  args.insert(args.begin(), KAVREL_CLI_BIN);
  std::string stdinFile;
  if (!input.empty()) {
    stdinFile = folder.file("in");
    writeFile(stdinFile, input);
  }
  Child child(args, server.clientEnvironment(), folder.file("out"), stdinFile);
  const int code = child.wait(std::chrono::seconds(30));
  // Read only after the wait, when the tool has written all it will.
  return {code, readFile(folder.file("out"))};
}

TEST(RemoteCli, ShellDrivesARemoteTargetAndShowsItsBitfile) {
  Server server(Server::Config{Transport::TlsTcp, "cli-token", {}});
  // Three elements go in and three come out, so the FIFO is empty when the last command asks for
  // one more with a timeout of 0. That read must time out, and expect turns the timeout into
  // success, which keeps the exit code 0.
  const CliRun r = kavrel(server, {"shell", "-b", kDemo, "-r", server.resource("sim0")},
                          "write Gain 9\nread Gain\nfifo-write HostToTarget 4 5 6\n"
                          "fifo-read TargetToHost 3 1000\ninfo\nexpect kStatusFifoTimeout "
                          "fifo-read TargetToHost 1 0\n");
  EXPECT_EQ(0, r.code) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Gain = 9")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("TargetToHost: 4 5 6")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Image       kavrel-demo")) << r.out;
  EXPECT_EQ(0, server.stop());
}

TEST(RemoteCli, VersionShowsTheProtocolTheInstalledClientSpeaks) {
  const std::string protocol = std::to_string(kavrel_wire::kProtocolVersion);
  TempFolder folder;
  // No server runs here and no client settings are passed: the version has to come from the tool
  // alone.
  Child text({KAVREL_CLI_BIN, "version"}, {}, folder.file("text"));
  ASSERT_EQ(0, text.wait(std::chrono::seconds(30)));
  // The newline belongs to the match: without it a version 1 would also be found in 12.
  EXPECT_NE(std::string::npos,
            readFile(folder.file("text")).find("remote server protocol  " + protocol + "\n"))
      << readFile(folder.file("text"));
  Child json({KAVREL_CLI_BIN, "version", "--json"}, {}, folder.file("json"));
  ASSERT_EQ(0, json.wait(std::chrono::seconds(30)));
  const nlohmann::json versions = nlohmann::json::parse(readFile(folder.file("json")));
  // Compared as a string: a JSON number of the same value would not be equal.
  EXPECT_EQ(protocol, versions.at("protocols").at("remoteServer"));
}

TEST(RemoteCli, StreamMovesFilesThroughARemoteLoopback) {
  Server server(Server::Config{});
  TempFolder folder;
  std::string csv;
  // Runs from -300 to 4999 * 7 - 300 = 34693. No value repeats, so a lost, doubled or swapped
  // element changes the text.
  for (int i = 0; i < 5000; ++i) csv += std::to_string(i * 7 - 300) + "\n";
  writeFile(folder.file("in.csv"), csv);
  const CliRun r =
      kavrel(server, {"stream", "-b", kDemo, "-r", server.resource("sim0"), "-n", "5000", "--write",
                      "HostToTarget=" + folder.file("in.csv"), "--read",
                      "TargetToHost=" + folder.file("out.csv"), "--progress", "never"});
  EXPECT_EQ(0, r.code) << r.out;
  // Equal byte for byte: count, order, number format and the last newline all have to survive the
  // round trip.
  EXPECT_EQ(csv, readFile(folder.file("out.csv")));
  EXPECT_EQ(0, server.stop());
}

}  // namespace

namespace {

TEST(RemoteCli, TargetsListsTheServersTargetsAndSessions) {
  Server server(Server::Config{});
  server.useFromThisProcess();
  KavrelSession s = 0;
  // Held open by this process while the tool runs, so that there is a session to list.
  ASSERT_EQ(0, KavrelDll_Open(kDemo, nullptr, server.resource("rack-3").c_str(), 0, &s));
  const std::string address = "kavrel+unix://" + server.address().substr(5);
  const CliRun listed = kavrel(server, {"targets", "--server", address});
  EXPECT_EQ(0, listed.code) << listed.out;
  EXPECT_NE(std::string::npos, listed.out.find("rack-3")) << listed.out;
  EXPECT_NE(std::string::npos, listed.out.find("kavrel-demo")) << listed.out;
  EXPECT_NE(std::string::npos, listed.out.find("running")) << listed.out;
  // Each session with the path its calls take: this process is local.
  const CliRun json = kavrel(server, {"targets", "--server", address, "--json"});
  ASSERT_EQ(0, json.code) << json.out;
  const nlohmann::json sessions = nlohmann::json::parse(json.out).at("sessions");
  // Stops the test here if the count is off, since sessions[0] is read next.
  ASSERT_EQ(1u, sessions.size()) << json.out;
  EXPECT_EQ("rack-3", sessions[0].at("target"));
  EXPECT_EQ("shared memory", sessions[0].at("path"));
  EXPECT_NE(std::string::npos, listed.out.find("shared memory")) << listed.out;
  EXPECT_EQ(0, KavrelDll_Close(s, 0));
  // A target whose last session kept its image is still the server's.
  ASSERT_EQ(0, KavrelDll_Open(kDemo, nullptr, server.resource("rack-4").c_str(), 0, &s));
  EXPECT_EQ(0, KavrelDll_Close(s, kSimCloseKeepImage));
  const CliRun kept = kavrel(server, {"targets", "--server", address});
  EXPECT_EQ(std::string::npos, kept.out.find("no target exists yet")) << kept.out;
  EXPECT_NE(std::string::npos, kept.out.find("rack-4")) << kept.out;
  EXPECT_NE(std::string::npos, kept.out.find("kavrel-demo")) << kept.out;
  // Nothing listens at this path, so the tool must exit with an error and name the status.
  const CliRun unreachable =
      kavrel(server, {"targets", "--server", "kavrel+unix://" + server.folder().file("none.sock")});
  EXPECT_NE(0, unreachable.code);
  EXPECT_NE(std::string::npos, unreachable.out.find("kRemoteStatusServerUnreachable"))
      << unreachable.out;
  EXPECT_EQ(0, server.stop());
}

}  // namespace
