// Targets outlive their clients, clients share them, and a killed client or
// server leaves nothing behind and nobody waiting.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "admin_client.h"
#include "kavrel/kavrel.h"
#include "kavrel_remote/remote_status_codes.h"
#include "kavrel_sim/kavrel_sim.h"
#include "server_fixture.h"
#include "support/status_assertions.h"

using namespace servertest;

namespace {

constexpr uint32_t kGain = 8;
constexpr uint32_t kIn = 0;
constexpr uint32_t kOut = 1;
constexpr uint32_t kForever = 0xFFFFFFFF;
// Bounds for the test itself, so that a fault shows as a failure, never a hang.
constexpr auto kBound = std::chrono::seconds(15);

// kill(SIGSTOP) returns before every thread of the process has stopped; on a
// loaded machine the server can still answer a call sent right after it.
bool allThreadsStopped(pid_t pid) {
  const auto until = std::chrono::steady_clock::now() + kBound;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  while (std::chrono::steady_clock::now() < until) {
    bool stopped = true;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
      std::ifstream stat(task.path() / "stat");
      std::string line;
      std::getline(stat, line);
      // The state follows the parenthesised command name, which may itself hold spaces.
      const auto close = line.rfind(')');
      if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'T') {
        stopped = false;
        break;
      }
    }
    if (stopped && !error) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// A second client process, running one mode of server_test_client.
struct ClientProcess {
  ClientProcess(const Server& server, const std::string& mode, const TempFolder& folder)
      : readyFile(folder.file(mode + ".ready")),
        child({KAVREL_SERVER_TEST_CLIENT, mode, server.resource("sim0"), kDemo, readyFile},
              server.clientEnvironment(), folder.file(mode + ".log")) {}
  bool waitReady() {
    const auto until = std::chrono::steady_clock::now() + kBound;
    while (!std::filesystem::exists(readyFile)) {
      if (!child.running() || std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  std::string readyFile;
  Child child;
};

KavrelSession openOn(const Server& server, uint32_t attribute = 0) {
  KavrelSession s = 0;
  EXPECT_STATUS(kStatusSuccess,
                KavrelDll_Open(kDemo, nullptr, server.resource("sim0").c_str(), attribute, &s));
  return s;
}

TEST(Lifetimes, TwoProcessesShareOneTarget) {
  Server server(Server::Config{});
  server.useFromThisProcess();
  TempFolder folder;
  ClientProcess writer(server, "write-and-hold", folder);
  ASSERT_TRUE(writer.waitReady()) << readFile(folder.file("write-and-hold.log"));

  KavrelSession s = openOn(server, kSimOpenNoRun);
  uint32_t gain = 0;
  EXPECT_STATUS(kStatusSuccess, KavrelDll_ReadU32(s, kGain, &gain));
  EXPECT_EQ(1234u, gain) << "the other process's write is not seen";
  int32_t data[3] = {};
  EXPECT_STATUS(kStatusSuccess, KavrelDll_ReadFifoI32(s, kOut, data, 3, 5000, nullptr));
  EXPECT_EQ(22, data[1]);
  EXPECT_EQ(33, data[2]);

  const auto listed = listTargets(server);
  ASSERT_EQ(1, listed.targets_size());
  EXPECT_EQ("sim0", listed.targets(0).name());
  EXPECT_EQ("kavrel-demo", listed.targets(0).image());
  ASSERT_EQ(2, listed.targets(0).sessions_size());
  EXPECT_NE(listed.targets(0).sessions(0).client(), listed.targets(0).sessions(1).client());

  writer.child.signal(SIGTERM);
  EXPECT_EQ(0, writer.child.wait(kBound));
  EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(s, 0));
  EXPECT_TRUE(serverBecomesEmpty(server, kBound));
  EXPECT_EQ(0, server.stop()) << server.log();
}

// Over both paths: a local client's calls go through shared memory unless it
// is told not to, and its death must leave no slot, session or turn behind.
class KilledClient : public ::testing::TestWithParam<bool> {};

TEST_P(KilledClient, MidCallMidWaitOrHoldingARegionLeavesNoSessionOrHandle) {
  Server server(Server::Config{Transport::Unix, "", {}, GetParam()});
  server.useFromThisProcess();
  for (const char* mode : {"block-read", "block-irq", "copy-loop", "hold-region"}) {
    SCOPED_TRACE(mode);
    TempFolder folder;
    ClientProcess client(server, mode, folder);
    ASSERT_TRUE(client.waitReady()) << readFile(folder.file(std::string(mode) + ".log"));
    // Let the call reach the server and block there.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(client.child.running()) << "the call did not block";
    EXPECT_EQ(1, sessionCount(listTargets(server)));
    client.child.signal(SIGKILL);
    EXPECT_EQ(128 + SIGKILL, client.child.wait(kBound));
    EXPECT_TRUE(serverBecomesEmpty(server, kBound)) << server.log();
  }
  // The target is as usable as before: once the rings are emptied of what a
  // killed copy left in them, an element goes through and comes back.
  KavrelSession s = openOn(server);
  for (uint32_t fifo : {kIn, kOut}) {
    EXPECT_STATUS(kStatusSuccess, KavrelDll_StopFifo(s, fifo));
    EXPECT_STATUS(kStatusSuccess, KavrelDll_StartFifo(s, fifo));
  }
  const int32_t one = 1;
  int32_t back = 0;
  EXPECT_STATUS(kStatusSuccess, KavrelDll_WriteFifoI32(s, kIn, &one, 1, 1000, nullptr));
  EXPECT_STATUS(kStatusSuccess, KavrelDll_ReadFifoI32(s, kOut, &back, 1, 1000, nullptr));
  EXPECT_EQ(1, back);
  EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(s, 0));
  EXPECT_EQ(0, server.stop()) << server.log();
}

INSTANTIATE_TEST_SUITE_P(Paths, KilledClient, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "SharedMemory" : "Grpc"; });

// A read that waits for ever on another thread, given time to reach the server.
std::future<KavrelStatus> readForeverIn(KavrelSession s) {
  auto blocked = std::async(std::launch::async, [s] {
    int32_t data[2];
    return KavrelDll_ReadFifoI32(s, kOut, data, 2, kForever, nullptr);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return blocked;
}

TEST(Lifetimes, AKilledServerTurnsCallsIntoTheUnreachableCodeAndCloseGivesTheSlotBack) {
  Server server(Server::Config{});
  server.useFromThisProcess();
  KavrelSession s = openOn(server);
  auto blocked = readForeverIn(s);
  server.kill();
  ASSERT_EQ(std::future_status::ready, blocked.wait_for(kBound)) << "the wait hangs";
  EXPECT_STATUS(kRemoteStatusServerUnreachable, blocked.get());
  uint32_t gain = 0;
  EXPECT_STATUS(kRemoteStatusServerUnreachable, KavrelDll_ReadU32(s, kGain, &gain));
  EXPECT_STATUS(kRemoteStatusServerUnreachable, KavrelDll_Close(s, 0));
  EXPECT_EQ(0u, kavrelsim_openHandleCount());
  EXPECT_STATUS(kStatusInvalidSession, KavrelDll_ReadU32(s, kGain, &gain));
  KavrelSession again = 0;
  EXPECT_STATUS(kRemoteStatusServerUnreachable,
                KavrelDll_Open(kDemo, nullptr, server.resource("sim0").c_str(), 0, &again));
  EXPECT_EQ(0u, again);
}

TEST(Lifetimes, AServerThatStopsAnsweringHitsTheDeadline) {
  Server server(Server::Config{});
  server.useFromThisProcess();
  KavrelSession s = openOn(server);
  ::kill(server.pid(), SIGSTOP);
  if (!allThreadsStopped(server.pid())) {
    ::kill(server.pid(), SIGCONT);
    FAIL() << "the server did not stop";
  }
  // Short only for the call that finds the server stopped: the open before it
  // may take longer on a loaded machine or under a sanitizer.
  setenv("KAVREL_REMOTE_DEADLINE_MS", "300", 1);
  auto call = std::async(std::launch::async, [&] {
    uint32_t gain = 0;
    return KavrelDll_ReadU32(s, kGain, &gain);
  });
  const bool returned = call.wait_for(kBound) == std::future_status::ready;
  ::kill(server.pid(), SIGCONT);
  unsetenv("KAVREL_REMOTE_DEADLINE_MS");
  ASSERT_TRUE(returned) << "the call hangs";
  EXPECT_STATUS(kRemoteStatusServerUnreachable, call.get());
  KavrelDll_Close(s, 0);
  EXPECT_EQ(0u, kavrelsim_openHandleCount());
  // This process's connection went with its last session: the server tidies up.
  EXPECT_TRUE(serverBecomesEmpty(server, kBound)) << server.log();
  EXPECT_EQ(0, server.stop()) << server.log();
}

TEST(Lifetimes, SigtermClosesEverySessionEndsWaitsAndExitsZero) {
  Server server(Server::Config{});
  server.useFromThisProcess();
  KavrelSession s = openOn(server);
  auto blocked = readForeverIn(s);
  EXPECT_EQ(0, server.stop()) << server.log();
  ASSERT_EQ(std::future_status::ready, blocked.wait_for(kBound));
  const KavrelStatus ended = blocked.get();
  EXPECT_TRUE(ended == kSimStatusSessionClosed || ended == kRemoteStatusServerUnreachable)
      << kavrel_test::statusName(ended);
  KavrelDll_Close(s, 0);
  EXPECT_EQ(0u, kavrelsim_openHandleCount());
}

// A client stopped (SIGSTOP) in the middle of large copies: the server is blocked
// on its stream, but the FIFOs stay free for other sessions, a stop answers, and
// SIGTERM still ends the server soon.
TEST(Lifetimes, AStalledClientHoldsUpNobodyAndSigtermStillEndsTheServer) {
  Server server(Server::Config{});
  server.useFromThisProcess();
  TempFolder folder;
  ClientProcess pump(server, "pump", folder);
  ASSERT_TRUE(pump.waitReady()) << readFile(folder.file("pump.log"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  pump.child.signal(SIGSTOP);
  ASSERT_TRUE(allThreadsStopped(pump.child.pid()));

  KavrelSession s = openOn(server);
  EXPECT_STATUS(kStatusSuccess, KavrelDll_StopFifo(s, kIn));
  EXPECT_STATUS(kStatusSuccess, KavrelDll_StopFifo(s, kOut));
  const int32_t value = 42;
  int32_t back = 0;
  EXPECT_STATUS(kStatusSuccess, KavrelDll_WriteFifoI32(s, kIn, &value, 1, 1000, nullptr));
  EXPECT_STATUS(kStatusSuccess, KavrelDll_ReadFifoI32(s, kOut, &back, 1, 1000, nullptr));
  EXPECT_EQ(42, back);

  // Within the fixture's bound, or it counts as a hang.
  EXPECT_EQ(0, server.stop()) << server.log();
  KavrelDll_Close(s, 0);
  pump.child.signal(SIGKILL);
  pump.child.wait();
}

}  // namespace

namespace {

// A server on a socket path of the test's choosing, so that a second one can take
// the place of the first.
std::unique_ptr<Child> serverAt(const TempFolder& folder, const std::string& name) {
  const std::string ready = folder.file(name + ".ready");
  std::filesystem::copy_file(KAVREL_SERVER_TEST_DEMO, folder.file(kDemo),
                             std::filesystem::copy_options::skip_existing);
  auto child = std::make_unique<Child>(
      std::vector<std::string>{KAVREL_SERVER_BIN, "--listen", "unix:" + folder.file("s.sock"),
                               "--bitfile-dir", folder.path(), "--ready-file", ready},
      serverEnvironment(), folder.file(name + ".log"));
  const auto until = std::chrono::steady_clock::now() + kBound;
  while (!std::filesystem::exists(ready) && child->running() &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return child;
}

TEST(Lifetimes, ARestartedServerIsReachedAgainWhileOldSessionsReportItGone) {
  TempFolder folder;
  const std::string resource = "kavrel+unix://" + folder.file("s.sock") + "/sim0";
  auto first = serverAt(folder, "first");
  KavrelSession old = 0;
  ASSERT_STATUS(kStatusSuccess, KavrelDll_Open(kDemo, nullptr, resource.c_str(), 0, &old));
  first->signal(SIGKILL);
  first->wait();

  auto second = serverAt(folder, "second");
  ASSERT_TRUE(second->running()) << readFile(folder.file("second.log"));
  // The old session's server is gone: it says so, though the new one listens at
  // the same place, and a new open reaches the new server.
  KavrelSession fresh = 0;
  const auto until = std::chrono::steady_clock::now() + kBound;
  KavrelStatus opened = -1;
  while ((opened = KavrelDll_Open(kDemo, nullptr, resource.c_str(), 0, &fresh)) < 0 &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_STATUS(kStatusSuccess, opened);
  uint32_t gain = 0;
  EXPECT_STATUS(kRemoteStatusServerUnreachable, KavrelDll_ReadU32(old, kGain, &gain));
  EXPECT_STATUS(kStatusSuccess, KavrelDll_ReadU32(fresh, kGain, &gain));
  EXPECT_STATUS(kRemoteStatusServerUnreachable, KavrelDll_Close(old, 0));
  EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(fresh, 0));
  EXPECT_EQ(0u, kavrelsim_openHandleCount());
  second->signal(SIGTERM);
  EXPECT_EQ(0, second->wait());
}

}  // namespace
