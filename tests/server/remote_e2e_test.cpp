// A host program's view of a target in kavrel-server: every family of exports
// through libKavrel.so, over a Unix socket and over loopback TCP with TLS.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "admin_client.h"
#include "kavrel/kavrel.h"
#include "kavrel_remote/remote_status_codes.h"
#include "kavrel_sim/kavrel_sim.h"
#include "kavrel_sim/kavrel_sim_faults.h"
#include "server_fixture.h"
#include "support/status_assertions.h"

using namespace servertest;

namespace {

// demo.json: registers and a loopback pair of I32 FIFOs.
constexpr uint32_t kFirmwareVersion = 0;  // U16 indicator, 258
constexpr uint32_t kGain = 8;             // U32 control, initial 1
constexpr uint32_t kThreshold = 12;       // Sgl control
constexpr uint32_t kTaps = 16;            // I16[4] control
constexpr uint32_t kFire = 24;            // Bool control, raises Done
constexpr uint32_t kIn = 0;
constexpr uint32_t kOut = 1;
// A mask rather than an interrupt number: waits and acknowledges take a set of bits, and this one
// is bit 0.
constexpr uint32_t kDone = 1u << 0;
constexpr uint32_t kForever = 0xFFFFFFFF;

// How the test's calls travel: a Unix socket or loopback TCP with TLS, each with
// the shared-memory path (the default for a local client) and without it.
struct Path {
  Transport transport;
  // Goes into the server's configuration in SetUp, and also decides which path name the server is
  // expected to list for each session.
  bool sharedMemory;
  // Becomes the suffix of each test's name, so it must be unique and hold just letters, digits or
  // underscores, as GoogleTest requires.
  const char* name;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Path.
// Without it a failing parameter would be printed as raw bytes.
void PrintTo(const Path& path, std::ostream* out) {
  *out << path.name;
}

// Gives each test a server of its own and runs it once per Path. Sessions opened through open()
// are listed in open_, so a test that returns early from a failed ASSERT still has them closed in
// TearDown. A session got by calling KavrelDll_Open or KavrelDll_OpenResource directly is not
// listed, and the test must close it itself.
class RemoteTest : public ::testing::TestWithParam<Path> {
 protected:
  void SetUp() override {
    // The token here must match the one passed to listTargets further down.
    server_ = std::make_unique<Server>(
        Server::Config{GetParam().transport, "a-test-token", {}, GetParam().sharedMemory});
    server_->useFromThisProcess();
  }
  // The order matters: sessions are closed first, since an open one would still count as a local
  // handle, and the server is stopped last, because the closes are calls to it. GoogleTest runs
  // TearDown even when SetUp failed, hence the check for a null server.
  void TearDown() override {
    if (!server_) return;
    for (KavrelSession s : open_) KavrelDll_Close(s, 0);
    EXPECT_EQ(0u, kavrelsim_openHandleCount()) << "a local handle was not given back";
    EXPECT_EQ(0, server_->stop()) << server_->log();
  }
  // Uses EXPECT rather than ASSERT because a fatal assertion cannot stand in a function that
  // returns a value. After a failed open the caller gets whatever the call left in s, normally 0,
  // and the test goes on.
  KavrelSession open(const char* bitfile = kDemo, const char* target = "sim0",
                     uint32_t attribute = 0) {
    KavrelSession s = 0;
    EXPECT_STATUS(kStatusSuccess, KavrelDll_Open(bitfile, nullptr,
                                                 server_->resource(target).c_str(), attribute, &s));
    // Zero means no session, so it must not reach the list that TearDown closes.
    if (s != 0) open_.push_back(s);
    return s;
  }
  KavrelStatus close(KavrelSession s, uint32_t attribute = 0) {
    // Forgotten before it is closed, so that TearDown does not close the same session a second
    // time. A session that is not in the list leaves it unchanged.
    open_.erase(std::remove(open_.begin(), open_.end(), s), open_.end());
    return KavrelDll_Close(s, attribute);
  }
  std::unique_ptr<Server> server_;
  std::vector<KavrelSession> open_;
};

TEST_P(RemoteTest, RegistersReadWriteAndFailWithTheTargetsOwnCodes) {
  KavrelSession s = open();
  uint16_t version = 0;
  EXPECT_STATUS(kStatusSuccess, KavrelDll_ReadU16(s, kFirmwareVersion, &version));
  EXPECT_EQ(258, version);

  EXPECT_STATUS(kStatusSuccess, KavrelDll_WriteU32(s, kGain, 0xDEADBEEF));
  uint32_t gain = 0;
  EXPECT_STATUS(kStatusSuccess, KavrelDll_ReadU32(s, kGain, &gain));
  EXPECT_EQ(0xDEADBEEFu, gain);

  // -2.5 has an exact binary form, so the exact comparison below holds with no tolerance.
  EXPECT_STATUS(kStatusSuccess, KavrelDll_WriteSgl(s, kThreshold, -2.5f));
  float threshold = 0;
  EXPECT_STATUS(kStatusSuccess, KavrelDll_ReadSgl(s, kThreshold, &threshold));
  EXPECT_EQ(-2.5f, threshold);

  // Negative values and the largest I16 show that sign and width survive the trip, which small
  // positive numbers would not.
  const int16_t taps[4] = {-1, 2, -3, 32767};
  EXPECT_STATUS(kStatusSuccess, KavrelDll_WriteArrayI16(s, kTaps, taps, 4));
  int16_t back[4] = {};
  EXPECT_STATUS(kStatusSuccess, KavrelDll_ReadArrayI16(s, kTaps, back, 4));
  EXPECT_EQ(0, std::memcmp(taps, back, sizeof taps));

  // The server's target decides, and its code is what the host sees.
  uint8_t byte = 7;
  // Four different refusals: a write to an indicator, an offset with no register, a U8 read of a
  // U32 register, and three elements asked of a register that has four.
  EXPECT_STATUS(kSimStatusWriteToIndicator, KavrelDll_WriteU16(s, kFirmwareVersion, 1));
  EXPECT_STATUS(kSimStatusUnknownRegister, KavrelDll_ReadU32(s, 400, &gain));
  EXPECT_STATUS(kSimStatusRegisterTypeMismatch, KavrelDll_ReadU8(s, kGain, &byte));
  EXPECT_STATUS(kSimStatusRegisterLengthMismatch, KavrelDll_ReadArrayI16(s, kTaps, back, 3));
  EXPECT_EQ(7, byte) << "a failed read wrote its value";
}

TEST_P(RemoteTest, FifoCopiesWrapAroundTimeOutAndLoseNothing) {
  KavrelSession s = open();
  size_t depth = 0;
  // Both ends need the same small ring, since the loopback carries what is written to In over to
  // Out. The depth is checked because the positions and the count of 17 below rest on it being
  // exactly 16.
  ASSERT_STATUS(kStatusSuccess, KavrelDll_ConfigureFifo2(s, kIn, 16, &depth));
  ASSERT_STATUS(kStatusSuccess, KavrelDll_ConfigureFifo2(s, kOut, 16, &depth));
  ASSERT_EQ(16u, depth);
  // Ten at a time through rings of sixteen: every pass after the first wraps.
  int32_t next = 0;
  for (int pass = 0; pass < 5; ++pass) {
    std::vector<int32_t> out(10), in(10);
    // Values run on from pass to pass (0 to 9, then 10 to 19), so an element left over from an
    // earlier pass cannot pass for a new one. Counting slots from 0, pass 1 covers 10 to 15 and
    // then 0 to 3, and pass 3 covers 14 and 15 and then 0 to 7.
    std::iota(out.begin(), out.end(), next);
    next += 10;
    // 99 is more than a ring of 16 can hold, so the 0 expected below must have been stored by the
    // calls.
    size_t remaining = 99;
    ASSERT_STATUS(kStatusSuccess, KavrelDll_WriteFifoI32(s, kIn, out.data(), 10, 1000, &remaining));
    ASSERT_STATUS(kStatusSuccess, KavrelDll_ReadFifoI32(s, kOut, in.data(), 10, 1000, &remaining));
    EXPECT_EQ(out, in) << "pass " << pass;
    EXPECT_EQ(0u, remaining);
  }

  // A timeout moves nothing: what came stays there for the next read.
  std::vector<int32_t> in(5, -1);
  size_t remaining = 99;
  // Every element written so far has been read back, so a read with a timeout of 0 finds nothing
  // and gives up at once.
  EXPECT_STATUS(kStatusFifoTimeout, KavrelDll_ReadFifoI32(s, kOut, in.data(), 5, 0, &remaining));
  const int32_t three[3] = {7, 8, 9};
  ASSERT_STATUS(kStatusSuccess, KavrelDll_WriteFifoI32(s, kIn, three, 3, 1000, nullptr));
  // The loopback moves them on the target's own time; wait until they are there.
  for (int i = 0; i < 200 && remaining != 3; ++i) {
    EXPECT_STATUS(kStatusFifoTimeout, KavrelDll_ReadFifoI32(s, kOut, in.data(), 5, 20, &remaining));
  }
  EXPECT_EQ(3u, remaining) << "a timed-out read reports what is there";
  EXPECT_EQ(-1, in[0]) << "a timed-out read moved elements";
  ASSERT_STATUS(kStatusSuccess, KavrelDll_ReadFifoI32(s, kOut, in.data(), 3, 1000, &remaining));
  // The last two places keep the -1 they were given, so a read of three writes no further than
  // three elements.
  EXPECT_EQ((std::vector<int32_t>{7, 8, 9, -1, -1}), in);

  // 17 is one more than the ring holds. The buffer has room for five, so this relies on the call
  // being refused before anything is copied.
  EXPECT_STATUS(kSimStatusFifoCountTooLarge,
                KavrelDll_ReadFifoI32(s, kOut, in.data(), 17, 0, &remaining));
  EXPECT_STATUS(kSimStatusFifoWrongDirection,
                KavrelDll_ReadFifoI32(s, kIn, in.data(), 1, 0, &remaining));
}

TEST_P(RemoteTest, LargeCopiesStreamInChunksBothWays) {
  KavrelSession s = open();
  const size_t n = (1 << 17) + 1000;  // just over 512 KiB of I32: three chunks each way
  // Each ring has to hold the whole copy, because this one thread writes everything before it
  // reads anything.
  ASSERT_STATUS(kStatusSuccess, KavrelDll_ConfigureFifo(s, kIn, n));
  ASSERT_STATUS(kStatusSuccess, KavrelDll_ConfigureFifo(s, kOut, n));
  std::vector<int32_t> out(n), in(n, 0);
  // The multiplier is odd, so the products stay distinct in their low 32 bits and every element
  // has a value of its own. A chunk that is lost, repeated or swapped therefore shows in the
  // comparison.
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<int32_t>(i * 2654435761u);
  ASSERT_STATUS(kStatusSuccess, KavrelDll_WriteFifoI32(s, kIn, out.data(), n, 60000, nullptr));
  ASSERT_STATUS(kStatusSuccess, KavrelDll_ReadFifoI32(s, kOut, in.data(), n, 60000, nullptr));
  EXPECT_TRUE(out == in);
}

TEST_P(RemoteTest, CopiesOfWholeRingsStreamInOrderWhileAnotherThreadReads) {
  // Rings of 512 KiB: every copy is more than one chunk, so the server takes the
  // writer's chunks only as the ring has room, and most copies wrap.
  constexpr size_t kDepth = size_t{1} << 17;
  // 98304 of 131072 elements. One copy fits and leaves 32768 free, so a second cannot fit until
  // the first has moved on, and it starts at 98304 and has to wrap.
  constexpr size_t kCopy = kDepth / 4 * 3;
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer checks every byte gRPC's uninstrumented code hands over: fewer
  // copies keep the test short there; the second one still wraps.
  constexpr int kCopies = 2;
#else
  constexpr int kCopies = 4;  // three rings' worth through each FIFO
#endif
  KavrelSession s = open();
  size_t depth = 0;
  ASSERT_STATUS(kStatusSuccess, KavrelDll_ConfigureFifo2(s, kIn, kDepth, &depth));
  // The room, the wrap and the refusals below are worked out from this depth, so a ring rounded up
  // to another size must end the test here.
  ASSERT_EQ(kDepth, depth);
  ASSERT_STATUS(kStatusSuccess, KavrelDll_ConfigureFifo2(s, kOut, kDepth, &depth));

  // A copy the ring can never hold is refused as locally, and moves nothing.
  std::vector<int32_t> tooMany(kDepth + 1, -1);
  EXPECT_STATUS(kSimStatusFifoCountTooLarge,
                KavrelDll_WriteFifoI32(s, kIn, tooMany.data(), tooMany.size(), 0, nullptr));
  EXPECT_STATUS(kSimStatusFifoCountTooLarge,
                KavrelDll_ReadFifoI32(s, kOut, tooMany.data(), tooMany.size(), 0, nullptr));

  // While Out is stopped the target cannot pass In's elements on: a second copy
  // finds no room, times out and moves nothing, though its chunks were on their way.
  ASSERT_STATUS(kStatusSuccess, KavrelDll_StopFifo(s, kOut));
  std::vector<int32_t> first(kCopy);
  // This is copy 0 of the sequence 0, 1, 2 and so on that the reader checks; the writer thread
  // carries on from copy 1.
  std::iota(first.begin(), first.end(), 0);
  ASSERT_STATUS(kStatusSuccess, KavrelDll_WriteFifoI32(s, kIn, first.data(), kCopy, 1000, nullptr));
  size_t room = 0;
  EXPECT_STATUS(kStatusFifoTimeout,
                KavrelDll_WriteFifoI32(s, kIn, tooMany.data(), kCopy, 50, &room));
  // The room reported is 131072 - 98304 = 32768, the same as before the failed copy, so none of
  // its chunks stayed in the ring.
  EXPECT_EQ(kDepth - kCopy, room);

  // The reader's first copy starts Out again.
  std::atomic<KavrelStatus> wrote{0};
  // No fatal assertion may come between here and the join: returning early would destroy a
  // joinable thread, which ends the process. Results are therefore kept in variables and checked
  // after the join.
  std::thread writer([&] {
    std::vector<int32_t> out(kCopy);
    for (int c = 1; c < kCopies && wrote == 0; ++c) {
      // Copy c starts at c * kCopy, so copy 2 starts at 196608 and the values run on without a gap
      // across copies.
      std::iota(out.begin(), out.end(), static_cast<int32_t>(c * kCopy));
      wrote = KavrelDll_WriteFifoI32(s, kIn, out.data(), kCopy, 60000, nullptr);
    }
  });
  std::vector<int32_t> in(kCopy);
  // Mismatches are counted instead of asserted one by one, since a single shifted element could
  // otherwise report close to a hundred thousand failures.
  size_t wrong = 0;
  KavrelStatus read = 0;
  // Stops at the first failed read, and the check below is skipped for it, because the buffer
  // would still hold the previous copy.
  for (int c = 0; c < kCopies && read == 0; ++c) {
    read = KavrelDll_ReadFifoI32(s, kOut, in.data(), kCopy, 60000, nullptr);
    for (size_t i = 0; i < kCopy && read == 0; ++i)
      if (in[i] != static_cast<int32_t>(c * kCopy + i)) ++wrong;
  }
  writer.join();
  EXPECT_STATUS(kStatusSuccess, read);
  EXPECT_STATUS(kStatusSuccess, wrote.load());
  EXPECT_EQ(0u, wrong) << "elements lost, duplicated or out of order";
  size_t remaining = 99;
  // Asks for one element more than was sent. A timeout with nothing remaining shows that no
  // element arrived twice at the end.
  EXPECT_STATUS(kStatusFifoTimeout, KavrelDll_ReadFifoI32(s, kOut, in.data(), 1, 0, &remaining));
  EXPECT_EQ(0u, remaining);
}

TEST_P(RemoteTest, AWriteRegionTakenBackByAnotherSessionNeverLandsInTheRingsNewElements) {
  // Two sessions of one target. The first holds a write region of In; the second
  // stops In, configures it again and writes elements of its own, which stay in
  // In while Out is stopped. The first session's release must not put its
  // elements over them, though the ring may be the same memory as before.
  KavrelSession holder = open();
  KavrelSession other = open();
  // Each round repeats the whole exchange on the same two sessions, with values that shift by one,
  // so elements left from an earlier round would not match.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    // Keeps the other session's elements in In until the read at the end of the round, which
    // starts Out again.
    ASSERT_STATUS(kStatusSuccess, KavrelDll_StopFifo(other, kOut));
    int32_t* region = nullptr;
    size_t acquired = 0;
    ASSERT_STATUS(kStatusSuccess, KavrelDll_AcquireFifoWriteElementsI32(holder, kIn, &region, 4,
                                                                        1000, &acquired, nullptr));
    ASSERT_EQ(4u, acquired);
    // Writes -1 to -4, while the other session writes values from 0 to 22 over all rounds, so a
    // stale element is recognised at once.
    for (int i = 0; i < 4; ++i) region[i] = -1 - i;

    // Takes the region away from the holder. From here on its pointer must not be used, only the
    // release is tried.
    ASSERT_STATUS(kStatusSuccess, KavrelDll_StopFifo(other, kIn));
    ASSERT_STATUS(kStatusSuccess, KavrelDll_ConfigureFifo(other, kIn, 16));
    const int32_t mine[4] = {round, round + 1, round + 2, round + 3};
    ASSERT_STATUS(kStatusSuccess, KavrelDll_WriteFifoI32(other, kIn, mine, 4, 1000, nullptr));

    // As locally: the region went with the stop, so there is nothing to release.
    EXPECT_STATUS(kSimStatusFifoReleaseTooMany, KavrelDll_ReleaseFifoElements(holder, kIn, 4));
    int32_t back[4] = {};
    ASSERT_STATUS(kStatusSuccess, KavrelDll_ReadFifoI32(other, kOut, back, 4, 1000, nullptr));
    EXPECT_EQ(0, std::memcmp(mine, back, sizeof mine)) << "the stale region was written";
  }
}

TEST_P(RemoteTest, AcquiredRegionsAreStagedReleasedInOrderAndStopAtTheRingsEnd) {
  KavrelSession s = open();
  ASSERT_STATUS(kStatusSuccess, KavrelDll_ConfigureFifo(s, kIn, 16));
  ASSERT_STATUS(kStatusSuccess, KavrelDll_ConfigureFifo(s, kOut, 16));
  int32_t value = 100;
  std::vector<int32_t> expected;
  // 10, then 6 of 10 asked for (a region stops at the ring's end), then 4 from
  // the ring's start.
  const struct { size_t want, acquired; } steps[] = {{10, 10}, {10, 6}, {4, 4}};
  for (const auto& step : steps) {
    const size_t want = step.want;
    int32_t* region = nullptr;
    size_t acquired = 0;
    size_t remaining = 0;
    ASSERT_STATUS(kStatusSuccess, KavrelDll_AcquireFifoWriteElementsI32(s, kIn, &region, want, 1000,
                                                                        &acquired, &remaining));
    ASSERT_NE(nullptr, region);
    ASSERT_EQ(step.acquired, acquired);
    // Writes the region and records the same value in one step. The region is filled before the
    // release, because it is the release that hands the elements on.
    for (size_t i = 0; i < acquired; ++i) expected.push_back(region[i] = value++);
    // While a region is held, an ordinary write to the same FIFO is refused. The region serves
    // here just as a readable source for one element.
    EXPECT_STATUS(kSimStatusFifoRegionHeld, KavrelDll_WriteFifoI32(s, kIn, region, 1, 0, nullptr));
    ASSERT_STATUS(kStatusSuccess, KavrelDll_ReleaseFifoElements(s, kIn, acquired));
    std::vector<int32_t> got(acquired);
    ASSERT_STATUS(kStatusSuccess,
                  KavrelDll_ReadFifoI32(s, kOut, got.data(), acquired, 1000, nullptr));
    // Compares with the last acquired entries of expected, which are those of this step: after the
    // second step that is the 6 values from 110 to 115.
    EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.end() - acquired));
  }
  EXPECT_EQ(20u, expected.size());

  // Reading regions: fetched on acquire, given back by release, oldest first.
  const int32_t data[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  ASSERT_STATUS(kStatusSuccess, KavrelDll_WriteFifoI32(s, kIn, data, 12, 1000, nullptr));
  std::vector<int32_t> seen;
  // A region can be shorter than asked for, so the loop asks for what is still missing until all
  // twelve are in. Twenty elements have gone through a ring of 16, so these start at slot 4 and
  // end at slot 15.
  while (seen.size() < 12) {
    int32_t* region = nullptr;
    size_t acquired = 0;
    ASSERT_STATUS(kStatusSuccess,
                  KavrelDll_AcquireFifoReadElementsI32(s, kOut, &region, 12 - seen.size(), 1000,
                                                       &acquired, nullptr));
    // Copied out before the release, since the region belongs to the ring again afterwards.
    seen.insert(seen.end(), region, region + acquired);
    ASSERT_STATUS(kStatusSuccess, KavrelDll_ReleaseFifoElements(s, kOut, acquired));
  }
  EXPECT_EQ(std::vector<int32_t>(data, data + 12), seen);
  EXPECT_STATUS(kSimStatusFifoReleaseTooMany, KavrelDll_ReleaseFifoElements(s, kOut, 1));
}

TEST_P(RemoteTest, CompositeFramesTravelWhole) {
  KavrelSession s = open(kFull);
  // Three U32 fields make 12 bytes with no padding, which matches the element size passed below
  // and lets memcmp compare whole frames.
  struct Frame {
    uint32_t a, b, c;
  };
  const Frame out[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  Frame in[3] = {};
  ASSERT_STATUS(kStatusSuccess, KavrelDll_WriteFifoComposite(s, 2, out, 12, 3, 1000, nullptr));
  ASSERT_STATUS(kStatusSuccess, KavrelDll_ReadFifoComposite(s, 3, in, 12, 3, 1000, nullptr));
  EXPECT_EQ(0, std::memcmp(out, in, sizeof out));
  // An element size of 8 is refused for a FIFO of 12-byte elements, even though the buffer could
  // take it.
  EXPECT_STATUS(kSimStatusFifoElementSizeMismatch,
                KavrelDll_ReadFifoComposite(s, 3, in, 8, 1, 0, nullptr));
}

TEST_P(RemoteTest, InterruptsAreWaitedForOnTheServer) {
  KavrelSession s = open();
  KavrelIrqContext context = nullptr;
  uint32_t asserted = 99;
  KavrelBool timedOut = 0;
  // The context is still null here, and a wait needs one that was reserved first.
  EXPECT_STATUS(kSimStatusIrqContextNotReserved,
                KavrelDll_WaitOnIrqs(s, context, kDone, 0, &asserted, &timedOut));
  ASSERT_STATUS(kStatusSuccess, KavrelDll_ReserveIrqContext(s, &context));
  EXPECT_STATUS(kStatusIrqTimeout,
                KavrelDll_WaitOnIrqs(s, context, kDone, 30, &asserted, &timedOut));
  EXPECT_TRUE(timedOut);

  // A wait for ever, ended by the interrupt another thread raises.
  std::atomic<KavrelStatus> waited{1};
  std::thread waiter([&] {
    // The wait stores into a local, and the shared variable is set afterwards. The test reads
    // asserted after the join, so it needs no atomic.
    uint32_t got = 0;
    waited = KavrelDll_WaitOnIrqs(s, context, kDone, kForever, &got, nullptr);
    asserted = got;
  });
  // Gives the other thread time to enter its wait, so that the interrupt ends a wait already under
  // way.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  ASSERT_STATUS(kStatusSuccess, KavrelDll_WriteBool(s, kFire, 1));
  waiter.join();
  EXPECT_STATUS(kStatusSuccess, waited.load());
  EXPECT_EQ(kDone, asserted);
  EXPECT_STATUS(kStatusSuccess, KavrelDll_AcknowledgeIrqs(s, kDone));
  // With the interrupt acknowledged and not raised again, a wait with timeout 0 times out on the
  // same mask.
  EXPECT_STATUS(kStatusIrqTimeout,
                KavrelDll_WaitOnIrqs(s, context, kDone, 0, &asserted, &timedOut));
  EXPECT_STATUS(kStatusSuccess, KavrelDll_UnreserveIrqContext(s, context));
}

TEST_P(RemoteTest, StopOrAbortFromAnotherThreadEndsAWaitForEver) {
  KavrelSession s = open();
  // The abort comes second, so no later read has to work on an aborted image. The second read also
  // shows that a FIFO stopped in the first round can be waited on again.
  for (bool byAbort : {false, true}) {
    SCOPED_TRACE(byAbort ? "abort" : "stop");
    std::atomic<KavrelStatus> result{1};
    std::thread reader([&] {
      int32_t data[4];
      // Nothing is written to In, so the four elements never come and nothing but the stop or the
      // abort can end this read.
      result = KavrelDll_ReadFifoI32(s, kOut, data, 4, kForever, nullptr);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    // The 1 set at the start is still there as long as the read has not returned.
    EXPECT_STATUS(1, result.load()) << "the read did not wait";
    ASSERT_STATUS(kStatusSuccess, byAbort ? KavrelDll_Abort(s) : KavrelDll_StopFifo(s, kOut));
    reader.join();
    // Both ways of ending the wait give the same code, so a caller cannot tell from it whether the
    // FIFO was stopped or the image aborted.
    EXPECT_STATUS(kSimStatusFifoStopped, result.load());
  }
}

TEST_P(RemoteTest, RunAbortResetAndDownloadChangeTheImagesState) {
  // Opened without running the image, so the test sees the idle state before the first Run.
  KavrelSession s = open(kDemo, "sim0", kSimOpenNoRun);
  uint32_t state = 99;
  auto stateIs = [&](uint32_t want) {
    EXPECT_STATUS(kStatusSuccess, KavrelDll_GetFpgaViState(s, &state));
    EXPECT_EQ(want, state);
  };
  stateIs(kSimImageIdle);
  EXPECT_STATUS(kStatusSuccess, KavrelDll_Run(s, 0));
  // Running an image that already runs gives a warning and leaves it running, as the next check
  // shows.
  EXPECT_STATUS(kStatusRunWarning, KavrelDll_Run(s, 0));
  stateIs(kSimImageRunning);
  EXPECT_STATUS(kStatusSuccess, KavrelDll_WriteU32(s, kGain, 5));
  EXPECT_STATUS(kStatusSuccess, KavrelDll_Abort(s));
  stateIs(kSimImageAborted);
  EXPECT_STATUS(kStatusSuccess, KavrelDll_Reset(s));
  stateIs(kSimImageIdle);
  uint32_t gain = 0;
  EXPECT_STATUS(kStatusSuccess, KavrelDll_ReadU32(s, kGain, &gain));
  // The 5 written before the abort is gone after the reset: Gain is expected to read 1, its
  // initial value.
  EXPECT_EQ(1u, gain) << "reset keeps register values";
  EXPECT_STATUS(kSimStatusUnknownAttribute, KavrelDll_Run(s, 0x80));
  EXPECT_STATUS(kStatusSuccess, KavrelDll_Download(s));
  stateIs(kSimImageIdle);
}

TEST_P(RemoteTest, ResourceSessionsAndTheServersFormOfTheName) {
  KavrelSession s = open();
  const char* names[] = {"rig:adc:gain"};
  const uint32_t values[] = {kGain};
  const int32_t flags[] = {0};
  // Ties the name to Gain's offset. The lookup by name that follows takes no session, and the
  // index it returns stands in for the offset in calls on the child session.
  ASSERT_STATUS(kStatusSuccess, KavrelDll_AddResources(s, names, values, flags, 1));
  int32_t index = -1;
  ASSERT_STATUS(kStatusSuccess, KavrelDll_GetResourceIndex("rig:adc:gain", &index));
  KavrelSession child = 0;
  ASSERT_STATUS(kStatusSuccess,
                KavrelDll_OpenResource(s, static_cast<uint32_t>(index), index, &child));
  // Written by offset through the parent and read by index through the child: getting 42 back
  // shows that both reach the same register.
  EXPECT_STATUS(kStatusSuccess, KavrelDll_WriteU32(s, kGain, 42));
  uint32_t gain = 0;
  EXPECT_STATUS(kStatusSuccess,
                KavrelDll_ReadU32(child | 0x4000, static_cast<uint32_t>(index), &gain));
  EXPECT_EQ(42u, gain);
  // The child was not opened through open(), so TearDown would not close it.
  EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(child, 0));
  EXPECT_STATUS(kStatusSuccess, KavrelDll_ReleaseResourceIndex("rig:adc:gain"));

  // "server:sim0", percent-encoded: the same target, opened through the server.
  KavrelSession viaServer = open(kDemo, "server%3Asim0");
  EXPECT_STATUS(kStatusSuccess, KavrelDll_ReadU32(viaServer, kGain, &gain));
  EXPECT_EQ(42u, gain);
  KavrelSession none = 0;
  // The name decodes to "server:no such". The open fails with the target's code for an unknown
  // resource and leaves the session at 0.
  EXPECT_STATUS(
      kSimStatusUnknownResource,
      KavrelDll_Open(kDemo, nullptr, server_->resource("server%3Ano%20such").c_str(), 0, &none));
  EXPECT_EQ(0u, none);
}

TEST_P(RemoteTest, TheLastCloseKeepsTheImageWhenAskedTo) {
  KavrelSession first = open();
  ASSERT_STATUS(kStatusSuccess, KavrelDll_WriteU32(first, kGain, 77));
  const int32_t data[2] = {5, 6};
  ASSERT_STATUS(kStatusSuccess, KavrelDll_WriteFifoI32(first, kIn, data, 2, 1000, nullptr));
  // This is the last session of the target, so the attribute decides whether the image survives.
  // Both the register and the two elements on their way are expected to.
  ASSERT_STATUS(kStatusSuccess, close(first, kSimCloseKeepImage));
  // Opened without a run, so nothing in the open itself starts the kept image afresh.
  KavrelSession second = open(kDemo, "sim0", kSimOpenNoRun);
  uint32_t gain = 0;
  EXPECT_STATUS(kStatusSuccess, KavrelDll_ReadU32(second, kGain, &gain));
  EXPECT_EQ(77u, gain);
  int32_t back[2] = {};
  EXPECT_STATUS(kStatusSuccess, KavrelDll_ReadFifoI32(second, kOut, back, 2, 1000, nullptr));
  EXPECT_EQ(6, back[1]);
  ASSERT_STATUS(kStatusSuccess, close(second));
  KavrelSession third = open();
  EXPECT_STATUS(kStatusSuccess, KavrelDll_ReadU32(third, kGain, &gain));
  EXPECT_EQ(1u, gain) << "a plain last close unloads the image";
}

// Faults and traces asked for in a process whose sessions are on a server act on
// the server's target, where those sessions' calls run.
TEST_P(RemoteTest, FaultsAndTracesActOnTheServersTarget) {
  constexpr int32_t kInjected = -50321;  // a code of no table: it can only come from the fault
  KavrelSession s = open();
  ASSERT_STATUS(kStatusSuccess,
                kavrelsim_injectFault("writeU32", KAVREL_SIM_ANY_RESOURCE, kInjected, 1));
  EXPECT_STATUS(kInjected, KavrelDll_WriteU32(s, kGain, 5));
  // Counts faults that fired, not those asked for, so it would still be 0 had the write not met
  // the fault.
  EXPECT_EQ(1u, kavrelsim_faultsFired());
  EXPECT_STATUS(kStatusSuccess, KavrelDll_WriteU32(s, kGain, 5)) << "the fault fired once only";
  // An element is on its way, so only the injected timeout makes the read time out.
  const int32_t one = 1;
  ASSERT_STATUS(kStatusSuccess, KavrelDll_WriteFifoI32(s, kIn, &one, 1, 1000, nullptr));
  int32_t back = 0;
  ASSERT_STATUS(kStatusSuccess, kavrelsim_injectTimeout("readFifoI32", kOut, 1));
  EXPECT_STATUS(kStatusFifoTimeout, KavrelDll_ReadFifoI32(s, kOut, &back, 1, 2000, nullptr));
  // The injected timeout took nothing from the FIFO: the same element is still there for the next
  // read.
  EXPECT_STATUS(kStatusSuccess, KavrelDll_ReadFifoI32(s, kOut, &back, 1, 2000, nullptr));
  kavrelsim_clearFaults();
  // Clearing the faults sets the count of fired ones back to 0 as well.
  EXPECT_EQ(0u, kavrelsim_faultsFired());
  // This server takes no traces, and says so.
  EXPECT_STATUS(kRemoteStatusServerNotAllowed, kavrelsim_startTrace("calls.trace"));
  EXPECT_NE(std::string::npos, std::string(kavrelsim_lastErrorText()).find("--trace-dir"));
  // Closed here and not left to TearDown, because the rest of the test needs a process without a
  // session on a server.
  close(s);
  // With no session on a server left, they are this process's own again.
  ASSERT_STATUS(kStatusSuccess,
                kavrelsim_injectFault("writeU32", KAVREL_SIM_ANY_RESOURCE, kInjected, 1));
  // The fault just injected is this process's own and was not used up, so it would otherwise stay
  // set for the tests that run after this one.
  kavrelsim_clearFaults();
}

TEST(RemoteTargets, ATraceOfARemoteTargetIsWrittenInTheServersTraceFolder) {
  // Declared before the server, so it is destroyed after it and the folder outlasts the process
  // that writes into it.
  TempFolder traces;
  Server server(Server::Config{Transport::Unix, "", {"--trace-dir", traces.path()}});
  server.useFromThisProcess();
  KavrelSession s = 0;
  ASSERT_STATUS(kStatusSuccess,
                KavrelDll_Open(kDemo, nullptr, server.resource("sim0").c_str(), 0, &s));
  EXPECT_STATUS(kRemoteStatusInvalidArgument,
                kavrelsim_startTrace(traces.file("calls.trace").c_str()))
      << "a path, not a file name in the server's folder";
  ASSERT_STATUS(kStatusSuccess, kavrelsim_startTrace("calls.trace"));
  EXPECT_STATUS(kStatusSuccess, KavrelDll_WriteU32(s, kGain, 9));
  EXPECT_STATUS(kStatusSuccess, kavrelsim_stopTrace());
  // Read after the trace was stopped, from the folder given to the server, though the trace was
  // started from this process.
  EXPECT_NE(std::string::npos, readFile(traces.file("calls.trace")).find("writeU32"));
  EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(s, 0));
  EXPECT_EQ(0, server.stop()) << server.log();
}

TEST_P(RemoteTest, BitfileAndPrivateQueriesAnswerFromTheServersObject) {
  KavrelSession s = open();
  const char* contents = nullptr;
  ASSERT_STATUS(kStatusSuccess, KavrelDll_GetBitfileContents(s, &contents));
  // The comparison takes contents as a string that ends at its first zero byte, and it must equal
  // the file in the server's folder byte for byte.
  EXPECT_EQ(readFile(server_->bitfileFolder() + "/" + kDemo), contents);
  const char* signature = nullptr;
  uint32_t length = 0;
  ASSERT_STATUS(kStatusSuccess, KavrelDll_GetBitfileSignature(s, &signature, &length));
  EXPECT_EQ("D3M0C0DE00000001", std::string(signature, length));
  KavrelSimRegisterInfo info{};
  // The name goes in and the description comes out as pointers cast to integers, so both must stay
  // valid for the length of the call.
  ASSERT_STATUS(kStatusSuccess,
                KavrelDll_FindRegisterPrivate(s, reinterpret_cast<uintptr_t>("Taps"),
                                              reinterpret_cast<uintptr_t>(&info), 0));
  EXPECT_EQ(kTaps, info.offset);
  EXPECT_EQ(4u, info.length);
  EXPECT_STATUS(kSimStatusUnknownRegisterName,
                KavrelDll_FindRegisterPrivate(s, reinterpret_cast<uintptr_t>("Nope"),
                                              reinterpret_cast<uintptr_t>(&info), 0));
  const char* target = nullptr;
  ASSERT_STATUS(kStatusSuccess,
                KavrelDll_ClientFunctionCall(s, kSimClientTargetName,
                                             reinterpret_cast<uintptr_t>(&target), 0, 0, 0, 0));
  EXPECT_STREQ("sim0", target);
  uint32_t depth = 0;
  ASSERT_STATUS(kStatusSuccess,
                KavrelDll_GetFifoPropertyU32(s, kIn, kSimFifoPropertyDepth, &depth));
  // This test does not configure the FIFO, so 8192 is the depth it has after a plain open.
  EXPECT_EQ(8192u, depth);
  void* ring = nullptr;
  // Refused on all four paths, also where the session uses shared memory.
  EXPECT_STATUS(kStatusNotSupported,
                KavrelDll_GetFifoPropertyPtr(s, kIn, kSimFifoPropertyRingAddress, &ring));
}

TEST_P(RemoteTest, BitfilePathsResolveOnlyInsideTheServersFolders) {
  namespace fs = std::filesystem;
  const std::string folder = server_->bitfileFolder();
  // The server is already running, so these files are found only because it looks in its folders
  // when a bitfile is opened.
  fs::create_directory(folder + "/sub");
  fs::copy_file(folder + "/" + kDemo, folder + "/sub/inner.json");
  // The link lies inside the folder but its target does not, so a check of the name alone would
  // let it through.
  fs::create_symlink(KAVREL_SERVER_TEST_DEMO, folder + "/escape.json");
  std::ofstream(folder + "/broken.json") << "{\"format\": ";
  const std::string outside = "lies outside the server's bitfile folders";
  // Each refusal carries the server's reason as this thread's sentence, as a
  // local failure does, naming the path as sent and none of the server's folders.
  const struct {
    // The first two cases name the same file, once relative and once absolute. "sub/../demo.json"
    // is refused although it would lead back into the folder.
    std::string path;
    KavrelStatus expected;
    std::string sentence;  // a part of kavrelsim_lastErrorText(); "" for none
  } cases[] = {
      {"sub/inner.json", kStatusSuccess, ""},
      {folder + "/sub/inner.json", kStatusSuccess, ""},
      {"sub/../demo.json", kRemoteStatusServerNotAllowed, outside},
      {"../bitfiles/demo.json", kRemoteStatusServerNotAllowed, outside},
      {KAVREL_SERVER_TEST_DEMO, kRemoteStatusServerNotAllowed, outside},
      {"escape.json", kRemoteStatusServerNotAllowed, outside},
      {"missing.json", kSimStatusBitfileNotFound,
       "bitfile \"missing.json\" is in none of the server's bitfile folders"},
      {"broken.json", kSimStatusBitfileMalformed, "broken.json: not well-formed JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    KavrelSession s = 0;
    EXPECT_STATUS(c.expected, KavrelDll_Open(c.path.c_str(), nullptr,
                                             server_->resource("sim0").c_str(), 0, &s));
    const std::string sentence = kavrelsim_lastErrorText();
    if (c.sentence.empty()) {
      EXPECT_EQ("", sentence) << "a success leaves no sentence of the failure before it";
    } else {
      EXPECT_NE(std::string::npos, sentence.find(c.sentence)) << sentence;
      // Looks for the folder in its canonical form, with links resolved.
      EXPECT_EQ(std::string::npos, sentence.find(fs::canonical(folder).string())) << sentence;
    }
    if (s != 0) {
      // These sessions are opened without the fixture's open(), so each must be closed here or the
      // handle count in TearDown fails.
      EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(s, 0));
    }
  }
}

TEST_P(RemoteTest, SessionsTakeThePathTheirClientAndServerOffer) {
  KavrelSession a = open();
  KavrelSession b = open(kDemo, "sim1");
  uint32_t gain = 0;
  ASSERT_STATUS(kStatusSuccess, KavrelDll_WriteU32(a, kGain, 41));
  ASSERT_STATUS(kStatusSuccess, KavrelDll_ReadU32(a, kGain, &gain));
  EXPECT_EQ(41u, gain);
  const int32_t out[3] = {4, 5, 6};
  int32_t in[3] = {};
  ASSERT_STATUS(kStatusSuccess, KavrelDll_WriteFifoI32(b, kIn, out, 3, 1000, nullptr));
  ASSERT_STATUS(kStatusSuccess, KavrelDll_ReadFifoI32(b, kOut, in, 3, 1000, nullptr));
  EXPECT_EQ(0, std::memcmp(out, in, sizeof out));
  // Depends on the shared-memory setting and not on the transport: over TLS with shared memory on,
  // the server still lists "shared memory".
  const std::string expected = GetParam().sharedMemory ? "shared memory" : "gRPC";
  const auto listed = listTargets(*server_, "a-test-token");
  // Without this count the loop below would pass on an empty list.
  ASSERT_EQ(2, sessionCount(listed));
  for (const auto& target : listed.targets())
    for (const auto& session : target.sessions()) EXPECT_EQ(expected, session.path());
}

INSTANTIATE_TEST_SUITE_P(Paths, RemoteTest,
                         ::testing::Values(Path{Transport::Unix, true, "UnixSharedMemory"},
                                           Path{Transport::Unix, false, "UnixGrpc"},
                                           Path{Transport::TlsTcp, true, "LoopbackTlsSharedMemory"},
                                           Path{Transport::TlsTcp, false, "LoopbackTls"}),
                         [](const auto& info) { return info.param.name; });

TEST(RemoteTargets, OnlyTheAllowedTargetsOpen) {
  // The allowed name is a pattern, so bench-1 and bench-2 pass. The "server:" prefix makes no
  // difference: "server:sim0" is refused just like sim0.
  Server server(Server::Config{Transport::Unix, "", {"--allow-target", "bench-*"}});
  const struct {
    const char* target;
    KavrelStatus expected;
  } cases[] = {{"bench-1", kStatusSuccess},
               {"server%3Abench-2", kStatusSuccess},
               {"sim0", kRemoteStatusServerNotAllowed},
               {"server%3Asim0", kRemoteStatusServerNotAllowed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    KavrelSession s = 0;
    EXPECT_STATUS(c.expected,
                  KavrelDll_Open(kDemo, nullptr, server.resource(c.target).c_str(), 0, &s));
    if (c.expected != kStatusSuccess) {
      EXPECT_NE(std::string::npos,
                std::string(kavrelsim_lastErrorText()).find("does not serve a target named"))
          << kavrelsim_lastErrorText();
    }
    if (s != 0) {
      EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(s, 0));
    }
  }
  // Counted after the refused opens as well, so a refusal must not leave a local handle behind.
  EXPECT_EQ(0u, kavrelsim_openHandleCount());
  EXPECT_EQ(0, server.stop());
}

}  // namespace
