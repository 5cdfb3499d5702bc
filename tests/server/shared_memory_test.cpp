// The shared-memory path of local clients: what a client that writes garbage
// into its own shared memory can do (lose its own session, nothing more), and
// what the memory socket gives to whom.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "admin_client.h"
#include "call_slot_layout.h"
#include "descriptor_passing.h"
#include "kavrel/kavrel.h"
#include "kavrel_remote/remote_status_codes.h"
#include "kavrel_sim/kavrel_sim.h"
#include "server_fixture.h"
#include "support/call_slots.h"
#include "support/status_assertions.h"

using namespace servertest;

namespace {

constexpr uint32_t kGain = 8;
constexpr uint32_t kIn = 0;
constexpr uint32_t kOut = 1;

KavrelSession openOn(const Server& server, const char* target = "sim0") {
  KavrelSession s = 0;
  EXPECT_STATUS(kStatusSuccess,
                KavrelDll_Open(kDemo, nullptr, server.resource(target).c_str(), 0, &s));
  return s;
}

// A child process that writes random words over the control page and the start
// of the message area of the slot at address for about duration, as a buggy or
// hostile client would; it shares the mapping with this process.
pid_t scribble(uintptr_t address, std::chrono::milliseconds duration) {
  const pid_t child = fork();
  if (child != 0) return child;
  // Only what is safe after a fork in a process with threads: no allocation.
  auto* words = reinterpret_cast<volatile uint32_t*>(address);
  const size_t count = (kavrel_wire::kSlotControlBytes + 64 * 1024) / sizeof(uint32_t);
  uint64_t state = 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(getpid());
  timespec start{}, now{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    for (int i = 0; i < 4096; ++i) {
      state ^= state << 13, state ^= state >> 7, state ^= state << 17;
      // The control words most of the time, anywhere in the area now and then.
      const size_t at = (state >> 40) % (i % 8 == 0 ? count : 16);
      words[at] = static_cast<uint32_t>(state);
    }
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long ms =
        (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (ms >= duration.count()) _exit(0);
  }
}

TEST(SharedMemory, AClientThatScribblesOnItsSlotLosesOnlyItsOwnSession) {
  Server server(Server::Config{});
  server.useFromThisProcess();
  // A garbled answer must not leave a call waiting long.
  setenv("KAVREL_REMOTE_DEADLINE_MS", "2000", 1);
  // On a target of its own: what the scribbled session's calls do to their
  // target (garbage that still parses may write its registers) is that
  // session's right, and not what is checked here.
  const KavrelSession bystander = openOn(server, "sim1");
  const std::set<uintptr_t> before = kavrel_test::mappedCallSlots();
  const KavrelSession scribbled = openOn(server);
  std::set<uintptr_t> added;
  for (uintptr_t a : kavrel_test::mappedCallSlots())
    if (before.count(a) == 0) added.insert(a);
  ASSERT_EQ(1u, added.size()) << "the session got no shared memory of its own";
  ASSERT_STATUS(kStatusSuccess, KavrelDll_ConfigureFifo(bystander, kIn, 256));

  std::atomic<bool> done{false};
  std::atomic<int> bystanderFailures{0};
  std::atomic<int> bystanderCalls{0};
  // The other session's calls, register and FIFO, right all along.
  std::thread other([&] {
    for (uint32_t i = 0; !done.load(); ++i) {
      uint32_t back = 0;
      int32_t element = static_cast<int32_t>(i), returned = -1;
      if (KavrelDll_WriteU32(bystander, kGain, i) != 0 ||
          KavrelDll_ReadU32(bystander, kGain, &back) != 0 || back != i ||
          KavrelDll_WriteFifoI32(bystander, kIn, &element, 1, 2000, nullptr) != 0 ||
          KavrelDll_ReadFifoI32(bystander, kOut, &returned, 1, 2000, nullptr) != 0 ||
          returned != element)
        ++bystanderFailures;
      ++bystanderCalls;
    }
  });
  const pid_t child = scribble(*added.begin(), std::chrono::milliseconds(600));
  ASSERT_GT(child, 0);
  // The scribbled session's own calls meanwhile: any status, but each returns.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
  int calls = 0;
  while (std::chrono::steady_clock::now() < until) {
    uint32_t value = 0;
    int32_t element = 1;
    KavrelDll_ReadU32(scribbled, kGain, &value);
    KavrelDll_WriteFifoI32(scribbled, kIn, &element, 1, 10, nullptr);
    ++calls;
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  done = true;
  other.join();
  EXPECT_GT(calls, 0);
  EXPECT_GT(bystanderCalls.load(), 0);
  EXPECT_EQ(0, bystanderFailures.load()) << "another session suffered";
  // Whether the garbage met a request depends on timing; a request of a kind
  // the library never writes, posted by hand, surely costs the session.
  auto* control = reinterpret_cast<kavrel_wire::SlotControl*>(*added.begin());
  __atomic_store_n(&control->kind, 0xDEADu, __ATOMIC_RELAXED);
  control->request.fetch_add(1);
  kavrel_wire::futexWakeAll(&control->request);
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (sessionCount(listTargets(server)) != 1 && std::chrono::steady_clock::now() < bound)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(1, sessionCount(listTargets(server))) << "the scribbler kept its session";
  uint32_t value = 0;
  EXPECT_LT(KavrelDll_ReadU32(scribbled, kGain, &value), 0);
  KavrelDll_Close(scribbled, 0);
  // The server lives on for everyone else, and new sessions get memory again.
  const KavrelSession later = openOn(server);
  EXPECT_STATUS(kStatusSuccess, KavrelDll_WriteU32(later, kGain, 5));
  EXPECT_STATUS(kStatusSuccess, KavrelDll_ReadU32(later, kGain, &value));
  EXPECT_EQ(5u, value);
  EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(later, 0));
  EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(bystander, 0));
  unsetenv("KAVREL_REMOTE_DEADLINE_MS");
  EXPECT_NE(std::string::npos, server.log().find("what its library never writes")) << server.log();
  EXPECT_EQ(0, server.stop()) << server.log();
}

// The paths of the server's sessions, in the order of their ids.
std::vector<std::string> sessionPaths(const Server& server) {
  std::map<uint64_t, std::string> paths;
  const auto listed = listTargets(server);
  for (const auto& target : listed.targets())
    for (const auto& session : target.sessions()) paths[session.session()] = session.path();
  std::vector<std::string> ordered;
  for (const auto& [id, path] : paths) ordered.push_back(path);
  return ordered;
}

// Where the server cannot give shared memory, the client's calls take gRPC and
// do what they always do.
TEST(SharedMemory, ClientsThatGetNoMemoryGoOnOverGrpc) {
  {
    // A server without a memory socket, as an older one is.
    Server server(Server::Config{});
    server.useFromThisProcess();
    ASSERT_EQ(0, unlink(kavrel_wire::memorySocketPath(server.address().substr(5)).c_str()));
    const KavrelSession s = openOn(server);
    uint32_t gain = 0;
    EXPECT_STATUS(kStatusSuccess, KavrelDll_WriteU32(s, kGain, 9));
    EXPECT_STATUS(kStatusSuccess, KavrelDll_ReadU32(s, kGain, &gain));
    EXPECT_EQ(9u, gain);
    EXPECT_EQ(std::vector<std::string>{"gRPC"}, sessionPaths(server));
    EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(s, 0));
    EXPECT_EQ(0, server.stop()) << server.log();
  }
  {
    // More sessions of one client than the server gives memory to.
    Server server(Server::Config{});
    server.useFromThisProcess();
    std::vector<KavrelSession> sessions;
    for (int i = 0; i <= 64; ++i) {
      KavrelSession s = 0;
      // So many sessions grow the local session table: a warning says so.
      EXPECT_LE(0, KavrelDll_Open(kDemo, nullptr, server.resource(i % 2 ? "sim1" : "sim0").c_str(),
                                  0, &s));
      sessions.push_back(s);
    }
    const std::vector<std::string> paths = sessionPaths(server);
    ASSERT_EQ(65u, paths.size());
    EXPECT_EQ(64, std::count(paths.begin(), paths.end(), "shared memory"));
    EXPECT_EQ("gRPC", paths.back());
    uint32_t gain = 0;
    EXPECT_STATUS(kStatusSuccess, KavrelDll_WriteU32(sessions.back(), kGain, 10));
    EXPECT_STATUS(kStatusSuccess, KavrelDll_ReadU32(sessions.back(), kGain, &gain));
    EXPECT_EQ(10u, gain);
    for (KavrelSession s : sessions) EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(s, 0));
    EXPECT_EQ(0, server.stop()) << server.log();
  }
}

// Whether address lies in a mapping of the server's FIFO ring memory.
bool inRingMemory(const void* address) {
  std::ifstream maps("/proc/self/maps");
  const auto at = reinterpret_cast<uintptr_t>(address);
  for (std::string line; std::getline(maps, line);) {
    if (line.find("kavrel-fifo-ring") == std::string::npos) continue;
    const uintptr_t start = std::stoull(line.substr(0, line.find('-')), nullptr, 16);
    const uintptr_t end = std::stoull(line.substr(line.find('-') + 1), nullptr, 16);
    if (at >= start && at < end) return true;
  }
  return false;
}

// With shared memory an acquired region is the ring's own memory, mapped from
// the server: what the client writes there is what the target takes, and what
// the target put there is what the client reads, with no copy either way.
TEST(SharedMemory, AcquiredRegionsAreTheRingsOwnMemory) {
  Server server(Server::Config{});
  server.useFromThisProcess();
  const KavrelSession s = openOn(server);
  int32_t* region = nullptr;
  size_t acquired = 0;
  ASSERT_STATUS(kStatusSuccess, KavrelDll_AcquireFifoWriteElementsI32(s, kIn, &region, 4, 1000,
                                                                      &acquired, nullptr));
  ASSERT_EQ(4u, acquired);
  EXPECT_TRUE(inRingMemory(region)) << "the write region was staged";
  for (int i = 0; i < 4; ++i) region[i] = 100 + i;
  ASSERT_STATUS(kStatusSuccess, KavrelDll_ReleaseFifoElements(s, kIn, 4));
  const int32_t* in = nullptr;
  // The loopback moves them on its own time.
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  KavrelStatus status = kStatusFifoTimeout;
  while (status == kStatusFifoTimeout && std::chrono::steady_clock::now() < bound)
    status = KavrelDll_AcquireFifoReadElementsI32(s, kOut, const_cast<int32_t**>(&in), 4, 100,
                                                  &acquired, nullptr);
  ASSERT_STATUS(kStatusSuccess, status);
  ASSERT_EQ(4u, acquired);
  EXPECT_TRUE(inRingMemory(in)) << "the read region was staged";
  EXPECT_EQ((std::vector<int32_t>{100, 101, 102, 103}), std::vector<int32_t>(in, in + 4));
  ASSERT_STATUS(kStatusSuccess, KavrelDll_ReleaseFifoElements(s, kOut, 4));
  EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(s, 0));
  EXPECT_EQ(0, server.stop()) << server.log();
}

// A connection to the server's memory socket, made by hand.
int connectToMemorySocket(const Server& server) {
  const std::string path = kavrel_wire::memorySocketPath(server.address().substr(5));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  EXPECT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address)) << path;
  return fd;
}

TEST(SharedMemory, TheMemorySocketServesOnlyAnAttachedClientAndOnlyItsOwnSessions) {
  Server server(Server::Config{});
  const std::string path = kavrel_wire::memorySocketPath(server.address().substr(5));
  struct stat st {};
  ASSERT_EQ(0, stat(path.c_str(), &st)) << path;
  EXPECT_EQ(0600u, st.st_mode & 0777) << "the memory socket is not its user's alone";

  // The wire clients go before the server stops, which would otherwise wait
  // for their Attach streams.
  auto owner = std::make_unique<WireClient>(server);
  auto other = std::make_unique<WireClient>(server);
  const uint64_t session = owner->open("sim0");
  auto hello = [&](const std::string& id) {
    const int fd = connectToMemorySocket(server);
    kavrel_wire::MemoryHello message{kavrel_wire::kMemoryHelloMagic, kavrel_wire::kSlotVersion, {}};
    std::memcpy(message.client, id.data(), std::min(id.size(), sizeof message.client - 1));
    kavrel_wire::MemoryAnswer answer{-1, 0, 0};
    EXPECT_TRUE(kavrel_wire::sendMessage(fd, &message, sizeof message));
    EXPECT_TRUE(kavrel_wire::receiveMessage(fd, &answer, sizeof answer, nullptr, 5000));
    return std::make_pair(fd, answer.code);
  };
  // An id the server never drew, and a peer that says nothing sensible.
  for (const std::string& id : {std::string("0123456789abcdef0123456789abcdef"), std::string()}) {
    auto [fd, code] = hello(id);
    EXPECT_STATUS(kRemoteStatusServerUnauthenticated, code) << "id \"" << id << "\"";
    close(fd);
  }
  // Another client may not have the owner's session's memory.
  auto map = [&](int fd, uint64_t id, int* passed) {
    kavrel_wire::MemoryMapRequest request{kavrel_wire::MemoryMapKind::kSession, 0, id};
    kavrel_wire::MemoryAnswer answer{-1, 0, 0};
    EXPECT_TRUE(kavrel_wire::sendMessage(fd, &request, sizeof request));
    EXPECT_TRUE(kavrel_wire::receiveMessage(fd, &answer, sizeof answer, passed, 5000));
    return answer.code;
  };
  {
    auto [fd, code] = hello(other->id());
    ASSERT_STATUS(kStatusSuccess, code);
    int passed = -1;
    EXPECT_STATUS(kStatusInvalidSession, map(fd, session, &passed));
    EXPECT_EQ(-1, passed);
    close(fd);
  }
  {
    auto [fd, code] = hello(owner->id());
    ASSERT_STATUS(kStatusSuccess, code);
    int passed = -1;
    EXPECT_STATUS(kStatusSuccess, map(fd, session, &passed));
    ASSERT_GE(passed, 0);
    // Sealed at its size: the client can neither shrink nor grow it.
    EXPECT_NE(0, ftruncate(passed, 4096));
    EXPECT_NE(0, ftruncate(passed, static_cast<off_t>(kavrel_wire::kSlotBytes) * 2));
    close(passed);
    // One slot per session.
    passed = -1;
    EXPECT_STATUS(kSimStatusInvalidArgument, map(fd, session, &passed));
    EXPECT_EQ(-1, passed);
    close(fd);
  }
  owner.reset();
  other.reset();
  EXPECT_EQ(0, server.stop()) << server.log();
}

}  // namespace
