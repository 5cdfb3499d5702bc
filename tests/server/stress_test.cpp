// Sixteen threads on one remote session while it is closed under them: every call
// returns a code it may return, none hangs, and nothing is left on either side.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "admin_client.h"
#include "kavrel/kavrel.h"
#include "kavrel_sim/kavrel_sim.h"
#include "server_fixture.h"
#include "support/status_assertions.h"

using namespace servertest;

namespace {

constexpr uint32_t kGain = 8;
constexpr uint32_t kIn = 0;
constexpr uint32_t kOut = 1;

TEST(RemoteStress, SixteenThreadsOnOneSessionWithClosesRacing) {
  Server server(Server::Config{});
  server.useFromThisProcess();
  const std::string resource = server.resource("sim0");
  // What a call may answer while its session is being closed under it.
  const std::set<KavrelStatus> allowed{kStatusSuccess,        kStatusInvalidSession,
                                       kStatusFifoTimeout,    kSimStatusSessionClosed,
                                       kSimStatusFifoStopped, kStatusIrqTimeout};
  std::atomic<int> unexpected{0};
  std::atomic<long> calls{0};
  for (int round = 0; round < 4; ++round) {
    KavrelSession s = 0;
    ASSERT_STATUS(kStatusSuccess, KavrelDll_Open(kDemo, nullptr, resource.c_str(), 0, &s));
    std::atomic<bool> closed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
      threads.emplace_back([&, t] {
        auto check = [&](KavrelStatus status) {
          ++calls;
          if (!allowed.count(status)) {
            ++unexpected;
            ADD_FAILURE() << "thread " << t << ": " << kavrel_test::statusName(status);
          }
          return status;
        };
        // Each thread keeps going until it has seen the session gone, bounded.
        for (int i = 0; i < 400; ++i) {
          uint32_t value = 0;
          KavrelStatus last = 0;
          switch ((t + i) % 4) {
            case 0:
              last = check(KavrelDll_WriteU32(s, kGain, static_cast<uint32_t>(i)));
              break;
            case 1:
              last = check(KavrelDll_ReadU32(s, kGain, &value));
              break;
            case 2: {
              const int32_t one = i;
              last = check(KavrelDll_WriteFifoI32(s, kIn, &one, 1, 0, nullptr));
              break;
            }
            default: {
              int32_t back = 0;
              last = check(KavrelDll_ReadFifoI32(s, kOut, &back, 1, 5, nullptr));
            }
          }
          if (last == kStatusInvalidSession && closed.load()) break;
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50 + 50 * round));
    const KavrelStatus closing = KavrelDll_Close(s, 0);
    closed = true;
    EXPECT_STATUS(kStatusSuccess, closing);
    for (auto& t : threads) t.join();
  }
  EXPECT_EQ(0, unexpected.load());
  EXPECT_GT(calls.load(), 64) << "the threads did not run";
  EXPECT_EQ(0u, kavrelsim_openHandleCount());
  EXPECT_TRUE(serverBecomesEmpty(server, std::chrono::seconds(15)));
  EXPECT_EQ(0, server.stop()) << server.log();
}

}  // namespace
