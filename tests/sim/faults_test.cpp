// Faults injected into the simulated target reach the host program as exactly the
// codes asked for, through libKavrel.so, and go away as promised.
#include <cstring>
#include <functional>
#include <vector>

#include "kavrel/kavrel.h"
#include "kavrel_sim/kavrel_sim_faults.h"
#include "library_session.h"
#include "sim_test_support.h"

namespace {

using namespace simtest;

constexpr int32_t kInjected = -50321;  // a code of no table: it can only come from the fault
constexpr uint32_t kForever = 0xFFFFFFFF;
constexpr int32_t kAny = KAVREL_SIM_ANY_RESOURCE;
constexpr uint32_t kControlU32 = 0x130, kControlI32 = 0x170, kControlI16 = 0x160;
// Must be the exact length of the kGains register: an array access of another length is refused
// for that and would hide what the fault does.
constexpr uint32_t kGainsLength = 4;

// Every test starts and ends without faults.
class SimFaults : public ::testing::Test {
 protected:
  // Faults belong to the target, not to a session, so one left armed would hit the next test.
  // Clearing also sets the count of fired faults to 0, on which the exact counts in these tests
  // depend.
  void SetUp() override { kavrelsim_clearFaults(); }
  void TearDown() override { kavrelsim_clearFaults(); }
};

TEST_F(SimFaults, AFaultOfEachOperationReachesTheCallerOnceAsItsCode) {
  Open s;
  ASSERT_CODE(0, s.status());
  // The cases capture this by reference, so they use the context that is current when they are
  // called.
  KavrelIrqContext irq = nullptr;
  ASSERT_CODE(0, KavrelDll_ReserveIrqContext(s, &irq));
  const uint8_t frame[kFrameSize] = {1, 2, 3};
  // What stops the image starts it again, for the cases after it.
  const auto thenRun = [&](KavrelStatus st) {
    // The status to return was taken before this call, as the argument. Run's own result is
    // ignored: after a faulted abort the image is still running and it gives only the warning.
    KavrelDll_Run(s, 0);
    return st;
  };
  // One operation, the resource its fault is tied to, or kAny where it has none, and a call that
  // reaches it. The cases run in order and some live on what an earlier one left behind.
  struct Case {
    const char* operation;
    int32_t resource;
    std::function<KavrelStatus()> call;
    KavrelStatus normally;  // what the call gives without the fault
  } cases[] = {
      {"readU32", kControlU32,
       [&] {
         uint32_t v;
         return KavrelDll_ReadU32(s, kControlU32, &v);
       },
       0},
      {"writeI16", kControlI16, [&] { return KavrelDll_WriteI16(s, kControlI16, -5); }, 0},
      {"writeArrayI16", static_cast<int32_t>(kGains),
       [&] {
         const int16_t g[kGainsLength] = {1, 2, 3, 4};
         return KavrelDll_WriteArrayI16(s, kGains, g, kGainsLength);
       },
       0},
      {"readArrayDbl", static_cast<int32_t>(kCoefficients),
       [&] {
         double c[3];
         return KavrelDll_ReadArrayDbl(s, kCoefficients, c, 3);
       },
       0},
      {"writeFifoI32", kInput,
       [&] {
         // Called twice: the faulted call writes nothing, the second puts four elements in. They
         // are what the readFifoI32 case takes out later, so the two cases have to keep this
         // order.
         const int32_t v[4] = {1, 2, 3, 4};
         return KavrelDll_WriteFifoI32(s, kInput, v, 4, 1000, nullptr);
       },
       0},
      {"readFifoI32", kOutput,
       [&] {
         int32_t v[4] = {};
         return KavrelDll_ReadFifoI32(s, kOutput, v, 4, 1000, nullptr);
       },
       0},
      {"writeFifoComposite", kFramesIn,
       [&] {
         // Leaves one frame behind in the same way, for the composite read that follows.
         return KavrelDll_WriteFifoComposite(s, kFramesIn, frame, kFrameSize, 1, 1000, nullptr);
       },
       0},
      {"readFifoComposite", kFramesOut,
       [&] {
         uint8_t back[kFrameSize];
         return KavrelDll_ReadFifoComposite(s, kFramesOut, back, kFrameSize, 1, 1000, nullptr);
       },
       0},
      {"acquireFifoWriteElementsU16", kCommands,
       [&] {
         uint16_t* region = nullptr;
         size_t acquired = 0;
         KavrelStatus st = KavrelDll_AcquireFifoWriteElementsU16(s, kCommands, &region, 2, 1000,
                                                                 &acquired, nullptr);
         // Only a successful acquire has elements to give back. They are released here so that the
         // FIFO has nothing outstanding for the next cases.
         if (st == 0) KavrelDll_ReleaseFifoElements(s, kCommands, acquired);
         return st;
       },
       0},
      {"releaseFifoElements", kCommands,
       [&] { return KavrelDll_ReleaseFifoElements(s, kCommands, 0); }, 0},
      {"configureFifo", kTelemetry,
       [&] {
         // ConfigureFifo2 is hit by the fault named configureFifo: the name is the target's
         // operation, not the exported function.
         size_t depth = 0;
         return KavrelDll_ConfigureFifo2(s, kTelemetry, 64, &depth);
       },
       0},
      {"startFifo", kTelemetry, [&] { return KavrelDll_StartFifo(s, kTelemetry); }, 0},
      {"stopFifo", kTelemetry, [&] { return KavrelDll_StopFifo(s, kTelemetry); }, 0},
      {"getFifoProperty", kInput,
       [&] {
         uint32_t depth;
         return KavrelDll_GetFifoPropertyU32(s, kInput, kSimFifoPropertyDepth, &depth);
       },
       0},
      {"setFifoProperty", kTelemetry,
       [&] { return KavrelDll_SetFifoPropertyU32(s, kTelemetry, kSimFifoPropertyDepth, 32); }, 0},
      {"commitFifoConfiguration", kTelemetry,
       [&] { return KavrelDll_CommitFifoConfiguration(s, kTelemetry); }, 0},
      {"getPeerToPeerFifoEndpoint", kOutput,
       [&] {
         uint32_t e;
         return KavrelDll_GetPeerToPeerFifoEndpoint(s, kOutput, &e);
       },
       0},
      {"waitOnIrqs", kAny,
       [&] {
         // Nothing asserts this interrupt, so without a fault the wait with timeout 0 ends in
         // kStatusIrqTimeout. The injected code has to take the place of that status.
         uint32_t asserted;
         KavrelBool timedOut;
         return KavrelDll_WaitOnIrqs(s, irq, kIrqSpare, 0, &asserted, &timedOut);
       },
       kStatusIrqTimeout},
      {"acknowledgeIrqs", kAny, [&] { return KavrelDll_AcknowledgeIrqs(s, kIrqDone); }, 0},
      {"unreserveIrqContext", kAny,
       [&] {
         KavrelStatus st = KavrelDll_UnreserveIrqContext(s, irq);
         // Reserves a context again after each call, because the second call of this case needs
         // one to give back.
         KavrelDll_ReserveIrqContext(s, &irq);
         return st;
       },
       0},
      {"run", kAny, [&] { return KavrelDll_Run(s, 0); }, kStatusRunWarning},
      {"abort", kAny, [&] { return thenRun(KavrelDll_Abort(s)); }, 0},
      {"reset", kAny, [&] { return thenRun(KavrelDll_Reset(s)); }, 0},
      {"download", kAny, [&] { return thenRun(KavrelDll_Download(s)); }, 0},
      {"getFpgaViState", kAny,
       [&] {
         uint32_t state;
         return KavrelDll_GetFpgaViState(s, &state);
       },
       0},
      {"getBitfileContents", kAny,
       [&] {
         const char* text;
         return KavrelDll_GetBitfileContents(s, &text);
       },
       0},
      {"getBitfileSignature", kAny,
       [&] {
         const char* text;
         uint32_t length;
         return KavrelDll_GetBitfileSignature(s, &text, &length);
       },
       0},
      {"findRegisterPrivate", kAny,
       [&] {
         KavrelSimRegisterInfo info;
         return KavrelDll_FindRegisterPrivate(s, reinterpret_cast<uintptr_t>("Count"),
                                              reinterpret_cast<uintptr_t>(&info), 0);
       },
       0},
      {"clientFunctionCall", kAny,
       [&] {
         const char* name;
         return KavrelDll_ClientFunctionCall(s, kSimClientImageName,
                                             reinterpret_cast<uintptr_t>(&name), 0, 0, 0, 0);
       },
       0},
  };
  // Each fault is armed just before its own case and used up by the first call. The second call
  // shows the normal status, which is a warning for run, as the image is running already.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    ASSERT_CODE(0, kavrelsim_injectFault(c.operation, c.resource, kInjected, 1));
    EXPECT_CODE(kInjected, c.call());
    EXPECT_CODE(c.normally, c.call()) << "a fault injected once hits one call";
  }
  // One hit per case in total. A fault that fired twice, or a call that got its code some other
  // way, would break the equality.
  EXPECT_EQ(sizeof cases / sizeof cases[0], kavrelsim_faultsFired());
}

TEST_F(SimFaults, AFailedCallChangesNothing) {
  Open s;
  ASSERT_CODE(0, s.status());
  // A known value to compare with: the refused write of 22 must leave the 11 in place.
  ASSERT_CODE(0, KavrelDll_WriteU32(s, kControlU32, 11));
  ASSERT_CODE(0, kavrelsim_injectFault("writeU32", kAny, kInjected, 1));
  EXPECT_CODE(kInjected, KavrelDll_WriteU32(s, kControlU32, 22));
  uint32_t v = 0;
  EXPECT_CODE(0, KavrelDll_ReadU32(s, kControlU32, &v));
  EXPECT_EQ(11u, v);

  ASSERT_CODE(0, kavrelsim_injectFault("writeFifoI32", kInput, kInjected, 1));
  const int32_t data[2] = {5, 6};
  EXPECT_CODE(kInjected, KavrelDll_WriteFifoI32(s, kInput, data, 2, 1000, nullptr));
  int32_t back[2] = {};
  // Asks for a single element without waiting. Had even one of the two been written, this would
  // succeed.
  EXPECT_CODE(kStatusFifoTimeout, KavrelDll_ReadFifoI32(s, kOutput, back, 1, 0, nullptr))
      << "nothing was written";

  ASSERT_CODE(0, kavrelsim_injectFault("abort", kAny, kInjected, 1));
  EXPECT_CODE(kInjected, KavrelDll_Abort(s));
  // Starts at 0 and is read after the failed abort; the image has to be running still, not aborted
  // with an error on top.
  uint32_t state = 0;
  EXPECT_CODE(0, KavrelDll_GetFpgaViState(s, &state));
  EXPECT_EQ(uint32_t{kSimImageRunning}, state);
}

TEST_F(SimFaults, OpenAndCloseFailAsAskedAndLeaveNothingBehind) {
  ASSERT_CODE(0, kavrelsim_injectFault("open", kAny, kInjected, 1));
  {
    // In a block of its own, so that the failed open's object is gone before the counts are
    // checked.
    Open failed;
    EXPECT_CODE(kInjected, failed.status());
    EXPECT_EQ(0u, static_cast<KavrelSession>(failed));
  }
  EXPECT_EQ(0u, kavrelsim_openHandleCount());
  EXPECT_EQ(0u, kavrelsim_traditionalSessionCount());

  Open s;
  ASSERT_CODE(0, s.status());
  ASSERT_CODE(0, kavrelsim_injectFault("close", kAny, kInjected, 1));
  // Close gives the injected code but still ends the session, unlike the operations above, which
  // change nothing when they fail. A caller must therefore treat the handle as gone whatever close
  // returns.
  EXPECT_CODE(kInjected, KavrelDll_Close(s, 0));
  uint32_t v;
  EXPECT_CODE(kStatusInvalidSession, KavrelDll_ReadU32(s, kControlU32, &v))
      << "the session is closed even so";
  // The direct call closed the session behind this object's back, so it is told to drop the
  // handle.
  s.forget();
  EXPECT_EQ(0u, kavrelsim_openHandleCount());
  // The faults for open and close were each meant for one call and are used up, so the target
  // opens normally again.
  Open again;
  EXPECT_CODE(0, again.status());
}

TEST_F(SimFaults, FaultsHitTheirCountTheirResourceAndStayUntilCleared) {
  Open s;
  ASSERT_CODE(0, s.status());
  // Three times, then no more.
  ASSERT_CODE(0, kavrelsim_injectFault("writeU32", kControlU32, kInjected, 3));
  // Three calls use up the count and the fourth goes through, leaving 1 in the register for the
  // check further down.
  for (int i = 0; i < 3; ++i) EXPECT_CODE(kInjected, KavrelDll_WriteU32(s, kControlU32, 1));
  EXPECT_CODE(0, KavrelDll_WriteU32(s, kControlU32, 1));
  // Counts hits, not injections: one injection has fired three times.
  EXPECT_EQ(3u, kavrelsim_faultsFired());

  // One register only, whatever the flag bit of the argument; the operations that
  // a name with '*' stands for.
  ASSERT_CODE(0, kavrelsim_injectFault("write*", kControlU32, -50001, KAVREL_SIM_FAULT_FOREVER));
  // The resource is compared without bit 31, so 0x80000130 still matches the fault on 0x130.
  EXPECT_CODE(-50001, KavrelDll_WriteU32(s, kControlU32 | 0x80000000u, 2));
  // The pattern covers writeI32 as well, so it is the register alone that saves this call.
  EXPECT_CODE(0, KavrelDll_WriteI32(s, kControlI32, 2)) << "another register";
  uint32_t v = 0;
  EXPECT_CODE(0, KavrelDll_ReadU32(s, kControlU32, &v)) << "another operation";
  // The 1 is from the last write that went through. The 2 was refused.
  EXPECT_EQ(1u, v);

  // From then on, on every FIFO; the first fault injected is the first to hit.
  ASSERT_CODE(0, kavrelsim_injectFault("readFifo*", kAny, -50002, 1));
  ASSERT_CODE(0, kavrelsim_injectFault("readFifo*", kAny, -50003, KAVREL_SIM_FAULT_FOREVER));
  int32_t i32;
  uint64_t u64;
  // Both faults match this read. The older one answers first and is then spent, which leaves the
  // lasting one for the loop below.
  EXPECT_CODE(-50002, KavrelDll_ReadFifoI32(s, kOutput, &i32, 1, 0, nullptr));
  // Alternates between two FIFOs and two element types, to show that the pattern and kAny cover
  // both and that repeated hits do not wear the fault out.
  for (int i = 0; i < 5; ++i) {
    EXPECT_CODE(-50003, KavrelDll_ReadFifoI32(s, kOutput, &i32, 1, 0, nullptr));
    EXPECT_CODE(-50003, KavrelDll_ReadFifoU64(s, kTelemetry, &u64, 1, 0, nullptr));
  }
  // Puts one element into the FIFO while reads still fail. It is what the last read of this test
  // gets.
  EXPECT_CODE(0, KavrelDll_WriteFifoI32(s, kInput, &i32, 1, 0, nullptr)) << "writes are not reads";

  // Ends both lasting faults, the one on writes and the one on reads, and sets the count back to
  // 0. The write and the read below would each fail if its fault had stayed.
  kavrelsim_clearFaults();
  EXPECT_EQ(0u, kavrelsim_faultsFired());
  EXPECT_CODE(0, KavrelDll_WriteU32(s, kControlU32, 3));
  EXPECT_CODE(0, KavrelDll_ReadFifoI32(s, kOutput, &i32, 1, 1000, nullptr));
}

TEST_F(SimFaults, InjectionsThatCannotHitAreRefused) {
  // A description, the code expected and the injection itself, kept as a function so that it runs
  // only in the loop. The other arguments of a case are acceptable ones, so the refusal can be put
  // down to the one described.
  struct Case {
    const char* what;
    int32_t code;
    std::function<int32_t()> inject;
  } cases[] = {
      {"no name", kSimStatusInvalidArgument,
       [] { return kavrelsim_injectFault(nullptr, kAny, -1, 1); }},
      {"an empty name", kSimStatusInvalidArgument,
       [] { return kavrelsim_injectFault("", kAny, -1, 1); }},
      {"an unknown name", kSimStatusUnknownOperation,
       [] { return kavrelsim_injectFault("readU33", kAny, -1, 1); }},
      {"a prefix of nothing", kSimStatusUnknownOperation,
       [] { return kavrelsim_injectFault("frobnicate*", kAny, -1, 1); }},
      {"an operation without a status", kSimStatusUnknownOperation,
       [] { return kavrelsim_injectFault("release", kAny, -1, 1); }},
      {"a code that is no error", kSimStatusInvalidArgument,
       [] { return kavrelsim_injectFault("readU32", kAny, kStatusRunWarning, 1); }},
      {"zero times", kSimStatusInvalidArgument,
       [] { return kavrelsim_injectFault("readU32", kAny, -1, 0); }},
      {"a resource of an operation that takes none", kSimStatusInvalidArgument,
       [] { return kavrelsim_injectFault("open", 3, -1, 1); }},
      {"a resource below -1", kSimStatusInvalidArgument,
       [] { return kavrelsim_injectFault("readU32", -2, -1, 1); }},
      {"a timeout of an operation that has none", kSimStatusUnknownOperation,
       [] { return kavrelsim_injectTimeout("readU32", kAny, 1); }},
      {"a timeout of a FIFO for an interrupt wait", kSimStatusInvalidArgument,
       [] { return kavrelsim_injectTimeout("waitOnIrqs", 1, 1); }},
      {"a lost session that is no error", kSimStatusInvalidArgument,
       [] { return kavrelsim_injectSessionLost(0); }},
  };
  for (const Case& c : cases) EXPECT_CODE(c.code, c.inject()) << c.what;
  // Several refused injections named open or readU32. Had one been kept in spite of its error
  // code, this open or the read after it would fail.
  Open s;
  ASSERT_CODE(0, s.status());
  uint32_t v;
  EXPECT_CODE(0, KavrelDll_ReadU32(s, kControlU32, &v)) << "no refused fault was kept";
  EXPECT_EQ(0u, kavrelsim_faultsFired());
}

TEST_F(SimFaults, InjectedTimeoutsMoveNothingAndReturnTheTimeoutStatus) {
  Open s;
  ASSERT_CODE(0, s.status());
  const int32_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The elements are there before the timeouts are armed, so the reads below could succeed at once
  // and time out only because they are told to.
  ASSERT_CODE(0, KavrelDll_WriteFifoI32(s, kInput, data, 8, 1000, nullptr));
  ASSERT_CODE(0, kavrelsim_injectTimeout("readFifoI32", kOutput, 2));
  int32_t back[8] = {};
  size_t remaining = 0;
  for (int i = 0; i < 2; ++i) {
    // The timeout asked for is unlimited, yet the call returns: an injected timeout takes the
    // place of the wait and does not shorten it.
    EXPECT_CODE(kStatusFifoTimeout,
                KavrelDll_ReadFifoI32(s, kOutput, back, 8, kForever, &remaining));
    EXPECT_EQ(8u, remaining) << "what is there now";
  }
  // The third read is past the count of two and gets the eight elements in their order, so the
  // timed out reads removed none.
  EXPECT_CODE(0, KavrelDll_ReadFifoI32(s, kOutput, back, 8, kForever, &remaining));
  EXPECT_EQ(0, std::memcmp(data, back, sizeof data)) << "no element was lost";

  ASSERT_CODE(0, kavrelsim_injectTimeout("acquireFifoWriteElements*", kAny, 1));
  // Starts on valid memory and a nonzero count, because an injected timeout has to clear both
  // outputs just as a real one does.
  int32_t* region = back;
  size_t acquired = 9;
  EXPECT_CODE(kStatusFifoTimeout, KavrelDll_AcquireFifoWriteElementsI32(
                                      s, kInput, &region, 4, kForever, &acquired, nullptr));
  EXPECT_EQ(nullptr, region);
  EXPECT_EQ(0u, acquired);

  KavrelIrqContext irq = nullptr;
  ASSERT_CODE(0, KavrelDll_ReserveIrqContext(s, &irq));
  // Asserted before the wait, so that the timeout below contradicts the real state of the
  // interrupt.
  ASSERT_CODE(0, KavrelDll_WriteU32(s, kFire, 1));
  ASSERT_CODE(0, kavrelsim_injectTimeout("waitOnIrqs", kAny, 1));
  uint32_t asserted = 9;
  KavrelBool timedOut = 0;
  EXPECT_CODE(kStatusIrqTimeout,
              KavrelDll_WaitOnIrqs(s, irq, kIrqDone, kForever, &asserted, &timedOut));
  EXPECT_EQ(1, timedOut);
  EXPECT_EQ(0u, asserted);
  // The same wait once more, with the fault spent. It finds the interrupt without another write to
  // kFire, so the injected timeout did not consume it.
  EXPECT_CODE(0, KavrelDll_WaitOnIrqs(s, irq, kIrqDone, kForever, &asserted, &timedOut));
  EXPECT_EQ(kIrqDone, asserted) << "the interrupt was there all along";
  // Two FIFO reads, one acquire and one interrupt wait make four. The calls that succeeded add
  // nothing.
  EXPECT_EQ(4u, kavrelsim_faultsFired());
}

TEST_F(SimFaults, ALostSessionIsGoneWhileTheOthersGoOn) {
  Open lost;
  ASSERT_CODE(0, lost.status());
  Open other(kFull, "sim0", kSimOpenNoRun);
  ASSERT_CODE(0, other.status());
  // A mark in the shared target: a download that really happens sets the register back to 0, so 77
  // tells whether one did.
  ASSERT_CODE(0, KavrelDll_WriteU32(other, kControlU32, 77));
  ASSERT_CODE(0, kavrelsim_injectSessionLost(kSimStatusSessionLost));
  // The download reports the loss and takes the session with it, so the next call on this handle
  // fails as on a closed one.
  EXPECT_CODE(kSimStatusSessionLost, KavrelDll_Download(lost));
  uint32_t v = 0;
  EXPECT_CODE(kStatusInvalidSession, KavrelDll_ReadU32(lost, kControlU32, &v))
      << "the handle is dead";
  // The session ended without a close, so its object has to let go of the handle. The counts after
  // it then show only the other session.
  lost.forget();
  EXPECT_EQ(1u, kavrelsim_openHandleCount());
  EXPECT_EQ(1u, kavrelsim_traditionalSessionCount());

  EXPECT_CODE(0, KavrelDll_ReadU32(other, kControlU32, &v));
  EXPECT_EQ(77u, v) << "the lost download downloaded nothing";
  // The injection is tied to no session: it waits for the next download, whoever makes it. It is
  // spent by now, so this one really loads the image and the 77 is gone.
  EXPECT_CODE(0, KavrelDll_Download(other)) << "one download was armed";
  EXPECT_CODE(0, KavrelDll_ReadU32(other, kControlU32, &v));
  EXPECT_EQ(0u, v);

  // Another error code can stand for the loss, and the effect is the same: the session is gone and
  // no handle stays open.
  ASSERT_CODE(0, kavrelsim_injectSessionLost(kInjected));
  EXPECT_CODE(kInjected, KavrelDll_Download(other)) << "the code asked for";
  other.forget();
  EXPECT_EQ(0u, kavrelsim_openHandleCount());
}

}  // namespace
