// A thread blocked inside the service (a FIFO transfer, an interrupt wait) holds
// its session: a Close of that session waits until the call has returned, and
// the blocked call completes on an intact session.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kavrel/kavrel.h"
#include "tests/support/fake_services_fixture.h"

namespace kavrel_test {
namespace {

struct BlockingCall {
  const char* what;
  std::string op;
  // Runs the export on the session; returns its status.
  std::function<KavrelStatus(KavrelSession)> invoke;
};

std::vector<BlockingCall> blockingCalls() {
  return {
      {"a FIFO read", "readFifoU32",
       [](KavrelSession s) {
         uint32_t data[4] = {};
         size_t remaining = 0;
         return KavrelDll_ReadFifoU32(s, 2, data, 4, 0xFFFFFFFFu, &remaining);
       }},
      {"a composite FIFO acquire", "acquireFifoReadElementsComposite",
       [](KavrelSession s) {
         void* elements = nullptr;
         size_t acquired = 0;
         return KavrelDll_AcquireFifoReadElementsComposite(s, 2, &elements, 8, 4, 0xFFFFFFFFu,
                                                           &acquired, nullptr);
       }},
      {"an interrupt wait", "waitOnIrqs",
       [](KavrelSession s) {
         uint32_t asserted = 0;
         return KavrelDll_WaitOnIrqs(s, nullptr, 1, 0xFFFFFFFFu, &asserted, nullptr);
       }},
  };
}

using BlockedCloseTest = FakeServicesTest;

TEST_F(BlockedCloseTest, CloseWaitsForACallBlockedInTheService) {
  for (const BlockingCall& b : blockingCalls()) {
    SCOPED_TRACE(b.what);
    const OpenedSession s = openSession();
    auto gate = std::make_shared<Gate>();
    s.fake->script(b.op, Reply().blockOn(gate));

    std::atomic<KavrelStatus> blockedStatus{1};
    std::thread blocked([&] { blockedStatus = b.invoke(s.handle); });
    ASSERT_TRUE(gate->waitForArrivals(1)) << b.what << " never reached the service";

    std::atomic<bool> closed{false};
    std::atomic<KavrelStatus> closeStatus{1};
    std::thread closer([&] {
      closeStatus = KavrelDll_Close(s.handle, 0);
      closed = true;
    });
    // Give the close every chance to run ahead if it does not wait. The test
    // asserts an order of events, never a duration.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(closed) << "Close returned while " << b.what << " was still inside";
    EXPECT_EQ(0u, s.fake->count("close")) << "the session was closed under a running call";

    gate->open();
    blocked.join();
    closer.join();
    EXPECT_STATUS(kStatusSuccess, blockedStatus.load());
    EXPECT_STATUS(kStatusSuccess, closeStatus.load());
    const RecordedCall call = s.fake->lastCall(b.op);
    const RecordedCall close = s.fake->lastCall("close");
    EXPECT_GT(close.seq, call.endSeq) << fakes().describeCalls();
    EXPECT_EQ(FakeFpgaSession::State::kClosed, s.fake->state());
    // The handle is dead now; a new call is refused instead of reaching the object.
    EXPECT_STATUS(kStatusInvalidSession, b.invoke(s.handle));
  }
  expectNothingLive();
}

}  // namespace
}  // namespace kavrel_test
