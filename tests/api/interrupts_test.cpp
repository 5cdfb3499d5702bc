// The interrupt exports: the fixed context value, and what WaitOnIrqs leaves in
// its two outputs and returns for every way the wait can end.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kavrel/kavrel.h"
#include "tests/support/fake_services_fixture.h"
#include "tests/support/stale_handle.h"

namespace kavrel_test {
namespace {

using InterruptsTest = FakeServicesTest;

// An integer cast to a pointer is not a constant expression, so this is const and not constexpr.
// The value differs from NULL and from the 1 that a reservation stores.
KavrelIrqContext const kUntouchedContext = reinterpret_cast<KavrelIrqContext>(uintptr_t{0x77});
// Differs from 0, 0x12 and 0x4, the values the wait cases expect, so an output that was not
// written can be told apart.
constexpr uint32_t kUntouchedIrqs = 0xA5A5A5A5u;
// Neither 0 nor 1, the two values a wait stores.
constexpr KavrelBool kUntouchedFlag = 0xA5;

// A scripted reply serves one call, after which the fake goes back to plain success. That is why
// the NULL call below succeeds with no script of its own, and why each failing call is scripted
// again.
TEST_F(InterruptsTest, ReserveStoresOneOnlyOnSuccess) {
  const OpenedSession s = openSession();

  KavrelIrqContext context = kUntouchedContext;
  // Whatever the service returns for its context, the caller gets 1.
  s.fake->script("reserveIrqContext", Reply().returns(uintptr_t{0xDEAD}));
  ASSERT_STATUS(kStatusSuccess, KavrelDll_ReserveIrqContext(s.handle, &context));
  EXPECT_EQ(reinterpret_cast<KavrelIrqContext>(uintptr_t{1}), context);

  // No context pointer: the service is still asked.
  ASSERT_STATUS(kStatusSuccess, KavrelDll_ReserveIrqContext(s.handle, nullptr));
  EXPECT_EQ(2u, s.fake->count("reserveIrqContext"));

  // The success above left 1 here, so the marker has to be restored before the failure is checked.
  context = kUntouchedContext;
  s.fake->script("reserveIrqContext", Reply().status(-61024));
  EXPECT_STATUS(-61024, KavrelDll_ReserveIrqContext(s.handle, &context));
  EXPECT_EQ(kUntouchedContext, context);
  s.fake->script("reserveIrqContext", Reply().status(-61024));
  EXPECT_STATUS(-61024, KavrelDll_ReserveIrqContext(s.handle, nullptr));

  EXPECT_STATUS(kStatusInvalidSession,
                KavrelDll_ReserveIrqContext(staleHandleOf(s.handle), &context));
  EXPECT_EQ(kUntouchedContext, context);
  // Two successes and two failures reached the service; the stale handle was stopped before it, so
  // the count stays at 4.
  EXPECT_EQ(4u, s.fake->count("reserveIrqContext"));
}

// The first two calls run before any session is opened and must fail on the session alone, even
// though the context is NULL.
TEST_F(InterruptsTest, UnreserveAndAcknowledgeForwardAndReturnTheServiceStatus) {
  EXPECT_STATUS(kStatusInvalidSession, KavrelDll_UnreserveIrqContext(0x10001, nullptr));
  EXPECT_STATUS(kStatusInvalidSession, KavrelDll_AcknowledgeIrqs(0x10001, 1));

  // Interface version 0 shows that neither export depends on a later version of the session
  // interface.
  const OpenedSession s = openSession(0);
  // The context is never read: NULL and any other value are the same.
  for (KavrelIrqContext context : {KavrelIrqContext{nullptr}, kUntouchedContext}) {
    EXPECT_STATUS(kStatusSuccess, KavrelDll_UnreserveIrqContext(s.handle, context));
  }
  EXPECT_EQ(2u, s.fake->count("unreserveIrqContext"));
  s.fake->script("unreserveIrqContext", Reply().status(-61024));
  EXPECT_STATUS(-61024, KavrelDll_UnreserveIrqContext(s.handle, nullptr));

  // Bits 31, 2 and 0 are set, so a mask that lost its top bit or was narrowed on the way would
  // show in the recorded call.
  ASSERT_STATUS(kStatusSuccess, KavrelDll_AcknowledgeIrqs(s.handle, 0x80000005u));
  EXPECT_EQ(0x80000005u, s.fake->lastCall("acknowledgeIrqs").u("irqs"));
  // The sign decides: the positive 61500 is a warning and becomes success, while the negative
  // -61024 reaches the caller as it is.
  s.fake->script("acknowledgeIrqs", Reply().status(61500));
  EXPECT_STATUS(kStatusSuccess, KavrelDll_AcknowledgeIrqs(s.handle, 1));
  s.fake->script("acknowledgeIrqs", Reply().status(-61024));
  EXPECT_STATUS(-61024, KavrelDll_AcknowledgeIrqs(s.handle, 1));

  // A resource-flagged handle changes nothing: no argument here is a resource.
  const OpenedSession r = openSession(3, 0x4000);
  ASSERT_STATUS(kStatusSuccess, KavrelDll_AcknowledgeIrqs(r.handle, 0x80000005u));
  EXPECT_EQ(0x80000005u, r.fake->lastCall("acknowledgeIrqs").u("irqs"));
}

// One way a wait can end: reply is what the service does, and the last three fields are what the
// export must return and store when both outputs are given.
struct WaitCase {
  const char* what;
  Reply reply;
  int32_t expected;
  uint32_t asserted;
  KavrelBool timedOut;
};

// The rows fix the precedence. A failure beats a timeout, a timeout beats a warning, and a warning
// alone counts as success. A timeout still delivers the lines the service returned, 0x4 here, but
// a failure stores 0 in both outputs even though the service returned 0x12 and set its flag.
std::vector<WaitCase> waitCases() {
  const int32_t failure = -61024;
  return {
      {"passes", Reply().returns(uint32_t{0x12}), kStatusSuccess, 0x12, 0},
      {"passes with a warning", Reply().status(61500).returns(uint32_t{0x12}), kStatusSuccess, 0x12,
       0},
      {"times out", Reply().outFlag(true).returns(uint32_t{0x4}), kStatusIrqTimeout, 0x4, 1},
      {"times out with a warning", Reply().status(61500).outFlag(true).returns(uint32_t{0x4}),
       kStatusIrqTimeout, 0x4, 1},
      {"fails", Reply().status(failure).returns(uint32_t{0x12}), failure, 0, 0},
      {"fails and times out", Reply().status(failure).outFlag(true).returns(uint32_t{0x12}),
       failure, 0, 0},
      {"throws", Reply().throws(Throw::kRuntimeError), kStatusInternalError, 0, 0},
  };
}

// Runs 7 endings with 3 choices of outputs, 21 waits on one session. The choice with both outputs
// NULL is left out because that call is refused before it reaches the service.
TEST_F(InterruptsTest, WaitWritesBothOutputsForEveryOutcome) {
  const OpenedSession s = openSession();
  struct Outputs {
    bool asserted;
    bool timedOut;
  };
  for (const WaitCase& w : waitCases()) {
    for (Outputs given : {Outputs{true, true}, Outputs{true, false}, Outputs{false, true}}) {
      SCOPED_TRACE(::testing::Message() << "the wait " << w.what << "; irqsAsserted "
                                        << (given.asserted ? "given" : "NULL") << ", timedOut "
                                        << (given.timedOut ? "given" : "NULL"));
      uint32_t asserted = kUntouchedIrqs;
      KavrelBool timedOut = kUntouchedFlag;
      // Scripted inside the inner loop because each reply is used up by one wait.
      s.fake->script("waitOnIrqs", w.reply);
      EXPECT_STATUS(w.expected,
                    KavrelDll_WaitOnIrqs(s.handle, kUntouchedContext, 0x80000003u, 0xFFFFFFFFu,
                                         given.asserted ? &asserted : nullptr,
                                         given.timedOut ? &timedOut : nullptr));
      const RecordedCall call = s.fake->lastCall("waitOnIrqs");
      EXPECT_EQ(0x80000003u, call.u("irqs"));
      // The largest timeout must arrive unchanged, neither clamped nor converted.
      EXPECT_EQ(0xFFFFFFFFu, call.u("timeout"));
      EXPECT_FALSE(call.isNull("timedOut")) << "the service always gets a flag of its own";
      // Where NULL was passed the local must keep its marker. For "times out" with both given the
      // results are 0x4 and 1; with only timedOut given, asserted stays 0xA5A5A5A5.
      EXPECT_EQ(given.asserted ? w.asserted : kUntouchedIrqs, asserted);
      EXPECT_EQ(given.timedOut ? w.timedOut : kUntouchedFlag, timedOut);
    }
  }
}

// The pointer check comes before the session lookup: the first two calls would otherwise return
// kStatusInvalidSession, and the third would reach the service.
TEST_F(InterruptsTest, WaitWithBothOutputsNullIsRefusedFirst) {
  // Before any session exists, and then with a handle that names none.
  EXPECT_STATUS(kStatusInvalidParameter,
                KavrelDll_WaitOnIrqs(0x10001, nullptr, 1, 0, nullptr, nullptr));
  const OpenedSession s = openSession();
  EXPECT_STATUS(kStatusInvalidParameter,
                KavrelDll_WaitOnIrqs(staleHandleOf(s.handle), nullptr, 1, 0, nullptr, nullptr));
  EXPECT_STATUS(kStatusInvalidParameter,
                KavrelDll_WaitOnIrqs(s.handle, nullptr, 1, 0, nullptr, nullptr));
  EXPECT_EQ(0u, s.fake->count("waitOnIrqs"));
}

// With no session ever opened the call ends before it touches the outputs, unlike the stale handle
// in the next test, where both are zeroed. A caller cannot rely on the outputs being set in this
// case.
TEST_F(InterruptsTest, WaitWithoutSessionTableWritesNothing) {
  uint32_t asserted = kUntouchedIrqs;
  KavrelBool timedOut = kUntouchedFlag;
  EXPECT_STATUS(kStatusInvalidSession,
                KavrelDll_WaitOnIrqs(0x10001, nullptr, 1, 0, &asserted, &timedOut));
  EXPECT_EQ(kUntouchedIrqs, asserted);
  EXPECT_EQ(kUntouchedFlag, timedOut);
  // A wait must not start the services as a side effect; nothing at all may have been called.
  EXPECT_TRUE(fakes().calls().empty()) << fakes().describeCalls();
}

// Here an open has already succeeded, so the lookup itself fails, and by then both outputs have
// been cleared. The service is still not asked.
TEST_F(InterruptsTest, WaitOnAStaleHandleZeroesTheOutputs) {
  const OpenedSession s = openSession();
  uint32_t asserted = kUntouchedIrqs;
  KavrelBool timedOut = kUntouchedFlag;
  EXPECT_STATUS(kStatusInvalidSession,
                KavrelDll_WaitOnIrqs(staleHandleOf(s.handle), nullptr, 1, 0, &asserted, &timedOut));
  EXPECT_EQ(0u, asserted);
  EXPECT_EQ(0, timedOut);
  EXPECT_EQ(0u, s.fake->count("waitOnIrqs"));
}

}  // namespace
}  // namespace kavrel_test
