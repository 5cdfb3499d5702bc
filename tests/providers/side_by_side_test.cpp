// A process that loads no simulated target: one session on a target in a target
// server (a kavrel-server on a Unix socket in a temporary folder) and one on the
// driver made of the test double, open at the same time.
#include <gtest/gtest.h>

#include <string>

#include "kavrel/kavrel.h"
#include "providers_test_support.h"
#include "server_fixture.h"
#include "support/environment.h"
#include "support/fake_services.h"
#include "support/status_assertions.h"

namespace {

using namespace kavrel_test;
using servertest::kDemo;
using servertest::Server;

constexpr uint32_t kGain = 8;  // demo.json: a U32 control

TEST(Providers, ARemoteTargetAndADriverServeOneProcessWithoutTheSimulatedTarget) {
  fakes().reset();
  Server server(Server::Config{});
  server.useFromThisProcess();
  setEnv("KAVREL_TRUSTED_PLUGIN_DIRS", KAVREL_TEST_DRIVER_FOLDER);
  const Configured config(R"({"providers": [)" + driverRoute(R"("board0")") + "]}");

  KavrelSession remote = 0, board = 0;
  ASSERT_STATUS(kStatusSuccess,
                KavrelDll_Open(kDemo, nullptr, server.resource("sim0").c_str(), 0, &remote));
  ASSERT_STATUS(kStatusSuccess, KavrelDll_Open(KAVREL_TEST_DEMO, nullptr, "board0", 0, &board));
  EXPECT_STATUS(kStatusSuccess, KavrelDll_WriteU32(remote, kGain, 5));
  EXPECT_STATUS(kStatusSuccess, KavrelDll_WriteU32(board, kGain, 9));
  uint32_t gain = 0;
  EXPECT_STATUS(kStatusSuccess, KavrelDll_ReadU32(remote, kGain, &gain));
  EXPECT_EQ(5u, gain) << "the server's target kept what this process wrote";
  const std::shared_ptr<FakeFpgaSession> fake = fakes().lastSession();
  ASSERT_NE(nullptr, fake);
  ASSERT_EQ(1u, fake->count("writeU32"));
  EXPECT_EQ(9u, fake->lastCall("writeU32").u("value"));

  EXPECT_TRUE(libraryLoaded("libkavrel_remote.so"));
  EXPECT_FALSE(libraryLoaded("libkavrel_sim.so"));

  EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(board, 0));
  EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(remote, 0));
  for (const std::string& a : fakes().anomalies()) ADD_FAILURE() << "driver double: " << a;
  unsetEnv("KAVREL_TRUSTED_PLUGIN_DIRS");
  EXPECT_EQ(0, server.stop()) << server.log();
}

}  // namespace
