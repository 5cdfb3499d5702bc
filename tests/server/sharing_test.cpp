// One target shared by several client processes: nothing is lost or refused that
// would not be in one process, and what one client does to its own session never
// ends another's copy.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "admin_client.h"
#include "kavrel/kavrel.h"
#include "kavrel_sim/kavrel_sim.h"
#include "server_fixture.h"
#include "support/status_assertions.h"

using namespace servertest;

namespace {

constexpr uint32_t kIn = 0;
constexpr uint32_t kOut = 1;

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kProcesses = 4;
constexpr int kMilliseconds = 1000;
#else
constexpr int kProcesses = 8;
constexpr int kMilliseconds = 2500;
#endif
constexpr int kThreads = 4;

KavrelSession openOn(const Server& server) {
  KavrelSession s = 0;
  EXPECT_STATUS(kStatusSuccess,
                KavrelDll_Open(kDemo, nullptr, server.resource("sim0").c_str(), 0, &s));
  return s;
}

TEST(SharedTarget, ProcessesCopyingThroughOneFifoLoseNothingAndFailNoCall) {
  Server server(Server::Config{});
  server.useFromThisProcess();
  // Held for the whole run, so that the target keeps its FIFOs while the clients'
  // sessions come and go.
  const KavrelSession holder = openOn(server);
  ASSERT_STATUS(kStatusSuccess, KavrelDll_ConfigureFifo(holder, kIn, 1024));
  ASSERT_STATUS(kStatusSuccess, KavrelDll_ConfigureFifo(holder, kOut, 1024));

  std::vector<std::unique_ptr<Child>> clients;
  for (int p = 0; p < kProcesses; ++p)
    clients.push_back(std::make_unique<Child>(
        std::vector<std::string>{KAVREL_SERVER_TEST_CLIENT, "share-fifo", server.resource("sim0"),
                                 kDemo, server.folder().file("result" + std::to_string(p)),
                                 std::to_string(p), std::to_string(kThreads),
                                 std::to_string(kMilliseconds)},
        server.clientEnvironment(), server.folder().file("client" + std::to_string(p) + ".log")));
  uint64_t written = 0, read = 0, sumWritten = 0, sumRead = 0, failures = 0;
  for (int p = 0; p < kProcesses; ++p) {
    ASSERT_EQ(0, clients[p]->wait(std::chrono::seconds(60)))
        << readFile(server.folder().file("client" + std::to_string(p) + ".log"));
    std::istringstream result(readFile(server.folder().file("result" + std::to_string(p))));
    uint64_t w = 0, r = 0, sw = 0, sr = 0, f = 0;
    ASSERT_TRUE(result >> w >> r >> sw >> sr >> f) << "client " << p << " wrote no result";
    written += w, read += r, sumWritten += sw, sumRead += sr, failures += f;
    EXPECT_EQ(0u, f) << readFile(server.folder().file("client" + std::to_string(p) + ".log"));
  }
  EXPECT_GT(written, 0u);
  EXPECT_EQ(written, read) << "elements were lost";
  EXPECT_EQ(sumWritten, sumRead) << "other elements came back than went in";

  // Nothing is left held: a new session copies at once.
  const KavrelSession later = openOn(server);
  const int32_t one = 77;
  int32_t back = 0;
  EXPECT_STATUS(kStatusSuccess, KavrelDll_WriteFifoI32(later, kIn, &one, 1, 2000, nullptr));
  EXPECT_STATUS(kStatusSuccess, KavrelDll_ReadFifoI32(later, kOut, &back, 1, 2000, nullptr));
  EXPECT_EQ(77, back);
  EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(later, 0));
  EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(holder, 0));
  EXPECT_EQ(0, server.stop()) << server.log();
}

// Calls of other sessions that leave this FIFO's ring as it is, made again and
// again while a large copy streams out of it: the copy gets all its elements.
TEST(SharedTarget, OnlyWhatChangesARingEndsAnotherSessionsCopy) {
  Server server(Server::Config{});
  server.useFromThisProcess();
  const KavrelSession copier = openOn(server);
  const KavrelSession other = openOn(server);
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer checks every byte gRPC's uninstrumented code hands over.
  constexpr size_t kCount = size_t{1} << 17;  // 512 KiB: still two chunks
#else
  constexpr size_t kCount = size_t{1} << 20;  // 4 MiB: many chunks on the wire
#endif
  ASSERT_STATUS(kStatusSuccess, KavrelDll_ConfigureFifo(copier, kIn, kCount));
  ASSERT_STATUS(kStatusSuccess, KavrelDll_ConfigureFifo(copier, kOut, kCount));
  struct Case {
    const char* name;
    std::function<void()> call;
  };
  const std::vector<Case> cases{
      {"an open and a close",
       [&] { EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(openOn(server), 0)); }},
      {"a property read",
       [&] {
         uint32_t depth = 0;
         EXPECT_STATUS(kStatusSuccess,
                       KavrelDll_GetFifoPropertyU32(other, kOut, kSimFifoPropertyDepth, &depth));
       }},
      {"a stop of the other FIFO",
       [&] { EXPECT_STATUS(kStatusSuccess, KavrelDll_StopFifo(other, kIn)); }},
  };
  std::vector<int32_t> out(kCount), in(kCount);
  for (size_t i = 0; i < kCount; ++i) out[i] = static_cast<int32_t>(i * 2654435761u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_STATUS(kStatusSuccess,
                  KavrelDll_WriteFifoI32(copier, kIn, out.data(), kCount, 10000, nullptr));
    // Once the loopback has moved them all, the read below is one long stream.
    size_t queued = 0;
    for (int i = 0; i < 500 && queued < kCount; ++i) {
      int32_t none = 0;
      KavrelDll_ReadFifoI32(copier, kOut, &none, 0, 0, &queued);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(kCount, queued);
    std::atomic<bool> done{false};
    std::thread meddler([&] {
      while (!done.load()) c.call();
    });
    std::fill(in.begin(), in.end(), 0);
    const KavrelStatus status =
        KavrelDll_ReadFifoI32(copier, kOut, in.data(), kCount, 10000, nullptr);
    done = true;
    meddler.join();
    EXPECT_STATUS(kStatusSuccess, status);
    EXPECT_TRUE(in == out) << "the elements came back changed";
  }
  EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(other, 0));
  EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(copier, 0));
  EXPECT_EQ(0, server.stop()) << server.log();
}

}  // namespace
