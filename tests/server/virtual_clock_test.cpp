// A hosted target on a virtual clock: remote waits take part and end at their
// virtual deadlines, and the admin service and the kavrel tool read and move it.
#include <gtest/gtest.h>

#include <string>

#include "admin_client.h"
#include "kavrel/kavrel.h"
#include "kavrel_sim/kavrel_sim.h"
#include "server_fixture.h"
#include "support/status_assertions.h"

using namespace servertest;
namespace wire = kavrel::wire::v1;

namespace {

constexpr uint64_t kSecond = 1000000000;
constexpr uint32_t kOut = 1;         // demo.json's target-to-host FIFO
constexpr uint32_t kDone = 1u << 0;  // and its interrupt

// One Clock call of the admin service (asserts it went through).
wire::ClockReply clock(const Server& server, const std::string& target,
                       wire::ClockRequest::Action action, uint64_t nanoseconds = 0,
                       bool isVirtual = false) {
  auto admin = wire::Admin::NewStub(channelTo(server));
  grpc::ClientContext context;
  addClientMetadata(context, "clock-token");
  wire::ClockRequest request;
  request.set_target(target);
  request.set_action(action);
  request.set_nanoseconds(nanoseconds);
  request.set_is_virtual(isVirtual);
  wire::ClockReply reply;
  const grpc::Status status = admin->Clock(&context, request, &reply);
  EXPECT_TRUE(status.ok()) << status.error_message();
  return reply;
}

TEST(RemoteVirtualClock, RemoteWaitsEndAtTheirVirtualTimeAndTheAdminMovesTheClock) {
  Server server(Server::Config{Transport::Unix, "clock-token", {}});
  server.useFromThisProcess();
  const wire::ClockReply chosen = clock(server, "vsim0", wire::ClockRequest::CHOOSE, 0, true);
  ASSERT_EQ(0, chosen.code()) << chosen.failure();
  EXPECT_TRUE(chosen.is_virtual());

  KavrelSession s = 0;
  ASSERT_STATUS(kStatusSuccess,
                KavrelDll_Open(kDemo, nullptr, server.resource("vsim0").c_str(), 0, &s));
  KavrelIrqContext context = nullptr;
  ASSERT_STATUS(kStatusSuccess, KavrelDll_ReserveIrqContext(s, &context));
  // An hour that nobody interrupts, served by the server's thread in one wait.
  uint32_t asserted = 9;
  KavrelBool timedOut = 0;
  EXPECT_STATUS(kStatusIrqTimeout,
                KavrelDll_WaitOnIrqs(s, context, kDone, 3600 * 1000, &asserted, &timedOut));
  EXPECT_TRUE(timedOut);
  wire::ClockReply read = clock(server, "vsim0", wire::ClockRequest::READ);
  EXPECT_EQ(3600 * kSecond, read.now());
  int32_t value = 0;
  EXPECT_STATUS(kStatusFifoTimeout, KavrelDll_ReadFifoI32(s, kOut, &value, 1, 250, nullptr));
  EXPECT_EQ(3600 * kSecond + kSecond / 4, clock(server, "vsim0", wire::ClockRequest::READ).now());

  // A remote read of 10 s for data that never comes ends at its deadline; then
  // the admin moves the clock on by a minute.
  const uint64_t start = clock(server, "vsim0", wire::ClockRequest::READ).now();
  EXPECT_STATUS(kStatusFifoTimeout, KavrelDll_ReadFifoI32(s, kOut, &value, 1, 10 * 1000, nullptr));
  EXPECT_EQ(start + 10 * kSecond, clock(server, "vsim0", wire::ClockRequest::READ).now());
  const wire::ClockReply moved = clock(server, "vsim0", wire::ClockRequest::ADVANCE, 60 * kSecond);
  EXPECT_EQ(0, moved.code()) << moved.failure();
  EXPECT_EQ(start + 70 * kSecond, moved.now());
  const wire::ClockReply idle = clock(server, "vsim0", wire::ClockRequest::RUN_UNTIL_IDLE, kSecond);
  EXPECT_TRUE(idle.idle());

  // The tool reads and moves it too.
  TempFolder folder;
  Child tool({KAVREL_CLI_BIN, "clock", "--server", "kavrel+unix://" + server.address().substr(5),
              "vsim0", "advance", "2s"},
             server.clientEnvironment(), folder.file("out"));
  EXPECT_EQ(0, tool.wait(std::chrono::seconds(30))) << readFile(folder.file("out"));
  EXPECT_EQ("vsim0: virtual clock at " + std::to_string((start + 72 * kSecond) / kSecond) +
                ".250000000 s\n",
            readFile(folder.file("out")));

  writeFile(folder.file("script"),
            "reserve-irq\nwait-irq Done 3600000\nclock\nclock advance 1500ms\n");
  // The shell on a remote target: its --clock chooses the hosted target's clock,
  // and its clock command reads and moves it through the server.
  Child shell(
      {KAVREL_CLI_BIN, "shell", "-b", kDemo, "-r", server.resource("vsim1"), "--clock", "virtual"},
      server.clientEnvironment(), folder.file("shell"), folder.file("script"));
  EXPECT_EQ(0, shell.wait(std::chrono::seconds(30))) << readFile(folder.file("shell"));
  const std::string shown = readFile(folder.file("shell"));
  EXPECT_NE(std::string::npos, shown.find("asserted 0x00000000, timed out after 3600000 ms"))
      << shown;
  EXPECT_NE(std::string::npos, shown.find("vsim1: virtual clock at 3600.000000000 s")) << shown;
  EXPECT_NE(std::string::npos, shown.find("vsim1: virtual clock at 3601.500000000 s")) << shown;

  // A wall clock is read, never moved; a target the server does not serve is refused.
  EXPECT_EQ(kSimStatusClockNotVirtual,
            clock(server, "wsim0", wire::ClockRequest::ADVANCE, kSecond).code());
  EXPECT_EQ(kSimStatusUnknownResource,
            clock(server, "no such target", wire::ClockRequest::READ).code());
  EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(s, 0));
  EXPECT_EQ(0, server.stop()) << server.log();
}

}  // namespace
