// FIFOs: loopback data integrity under two threads, regions in the ring,
// timeouts, wake-ups, configuration, properties and every mismatched call.
#include <atomic>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "sim_test_support.h"

namespace {

using namespace simtest;

// Exercises FIFO calls on a simulated session, by copying and by acquiring regions of the ring.
// Data written to an input FIFO comes back on its paired output FIFO, so the tests write known
// values and compare what they read. Small helpers fold a copying call's status, timeout flag and
// remaining count into one value. Tables of cases cover refused calls, timeouts and wake-ups, and
// some depend on the state that earlier rows left behind. The fixture opens a session for each of
// its tests, while the wake-up tests open their own.
constexpr uint32_t kForever = 0xFFFFFFFF;

// One copying transfer's outcome.
struct Moved {
  // A timeout is not an error here: code stays 0 and timedOut tells it apart from a finished
  // transfer, so tests have to look at both.
  int32_t code;
  bool timedOut;
  size_t remaining;
};

Moved readI32(IFpgaSession3* s, uint32_t fifo, int32_t* data, size_t n, uint32_t timeout) {
  Status st;
  bool timedOut = false;
  // An arbitrary start value that no test expects, so a count the call failed to store shows up in
  // the comparison.
  size_t remaining = 12345;
  s->readFifoI32(fifo, data, n, timeout, &timedOut, &remaining, st);
  return {st.code(), timedOut, remaining};
}

Moved writeI32(IFpgaSession3* s, uint32_t fifo, const int32_t* data, size_t n, uint32_t timeout) {
  Status st;
  bool timedOut = false;
  size_t remaining = 12345;
  s->writeFifoI32(fifo, data, n, timeout, &timedOut, &remaining, st);
  return {st.code(), timedOut, remaining};
}

// Gives the address where the FIFO's ring begins, read as a pointer property with type code 0. It
// is null until the FIFO has been started for the first time, so callers that need the ring start
// the FIFO before asking.
void* ringOf(IFpgaSession3* s, uint32_t fifo) {
  void* ring = nullptr;
  Status st;
  s->getFifoProperty(fifo, kSimFifoPropertyRingAddress, 0, &ring, sizeof ring, st);
  EXPECT_CODE(0, st.code());
  return ring;
}

// Reads the depth in elements, not bytes. Type code 2 means U64 and has to go with an 8-byte
// destination, which is why the local is a uint64_t.
size_t depthOf(IFpgaSession3* s, uint32_t fifo) {
  uint64_t depth = 0;
  Status st;
  s->getFifoProperty(fifo, kSimFifoPropertyDepth, 2, &depth, sizeof depth, st);
  EXPECT_CODE(0, st.code());
  return static_cast<size_t>(depth);
}

class SimFifo : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp keeps the test body from running, so the tests can use s_ without
  // checking it again.
  void SetUp() override {
    s_ = openSession();
    ASSERT_TRUE(s_);
  }
  Session s_;
};

// Input and Output have different depths, so their rings wrap at different
// places and the loopback's copy has to split at both.
TEST_F(SimFifo, LoopbackCopiesEveryElementOnceInOrderUnderTwoThreads) {
  constexpr int32_t kTotal = 300000;
  std::thread producer([&] {
    std::mt19937 rng(1);
    std::vector<int32_t> chunk(1024);
    for (int32_t next = 0; next < kTotal;) {
      // Sizes run from 1 to 700, within the 1024-element buffer, and the last one is cut to what
      // is left so that exactly kTotal elements are sent. The reader draws from another seed and
      // range, so write and read boundaries drift apart.
      const size_t n = std::min<size_t>(1 + rng() % 700, kTotal - next);
      for (size_t i = 0; i < n; ++i) chunk[i] = next + static_cast<int32_t>(i);
      const Moved m = writeI32(s_.get(), kInput, chunk.data(), n, kForever);
      ASSERT_CODE(0, m.code);
      ASSERT_FALSE(m.timedOut);
      next += static_cast<int32_t>(n);
    }
  });
  std::mt19937 rng(2);
  std::vector<int32_t> chunk(1024);
  int32_t expected = 0, wrong = 0;
  while (expected < kTotal) {
    const size_t n = std::min<size_t>(1 + rng() % 500, kTotal - expected);
    const Moved m = readI32(s_.get(), kOutput, chunk.data(), n, kForever);
    ASSERT_CODE(0, m.code);
    // Expected advances whether or not the element matched, so one damaged value counts once,
    // while a lost or repeated element shifts the rest and gives a large count.
    for (size_t i = 0; i < n; ++i) wrong += chunk[i] != expected++;
  }
  producer.join();
  EXPECT_EQ(0, wrong);
  // A zero timeout polls. All kTotal elements have been read and the producer has been joined, so
  // a successful read here could only deliver a surplus element.
  const Moved after = readI32(s_.get(), kOutput, chunk.data(), 1, 0);
  EXPECT_TRUE(after.timedOut) << "no element came twice";
  EXPECT_EQ(0u, after.remaining);
}

TEST_F(SimFifo, RegionsPointIntoTheRingAndNeverPastItsEnd) {
  constexpr int32_t kTotal = 200000;
  // Both rings exist once the FIFOs have started.
  Status st;
  // Starting by hand, rather than leaving it to the first transfer, makes both ring addresses
  // available before the threads begin comparing against them.
  s_->startFifo(kInput, st);
  s_->startFifo(kOutput, st);
  ASSERT_CODE(0, st.code());
  auto* inRing = static_cast<int32_t*>(ringOf(s_.get(), kInput));
  auto* outRing = static_cast<int32_t*>(ringOf(s_.get(), kOutput));
  const size_t inDepth = depthOf(s_.get(), kInput), outDepth = depthOf(s_.get(), kOutput);
  ASSERT_NE(nullptr, inRing);
  ASSERT_NE(nullptr, outRing);

  // Both threads add to these counters, so they are atomic; wrong belongs to the reading side
  // alone and needs no such care.
  std::atomic<int> outside{0}, shortRegions{0};
  std::thread producer([&] {
    std::mt19937 rng(3);
    for (int32_t next = 0; next < kTotal;) {
      const size_t want = std::min<size_t>(1 + rng() % 300, kTotal - next);
      int32_t* region = nullptr;
      size_t acquired = 0, remaining = 0;
      bool timedOut = false;
      Status ps;
      s_->acquireFifoWriteElementsI32(kInput, &region, want, kForever, &timedOut, &acquired,
                                      &remaining, ps);
      ASSERT_CODE(0, ps.code());
      ASSERT_GT(acquired, 0u);
      // The end of a region may equal the end of the ring but not exceed it. In a ring of 1024
      // elements, a region at index 1000 may hold 24 elements and no more.
      if (region < inRing || region + acquired > inRing + inDepth) ++outside;
      // A region is one contiguous piece, so near the ring's end it can be shorter than asked. The
      // producer simply goes on with a fresh acquire, because next has advanced by what was
      // acquired and not by want.
      if (acquired < want) ++shortRegions;
      for (size_t i = 0; i < acquired; ++i) region[i] = next++;
      // The elements are filled in before the release, since the release hands them on to the
      // loopback; the count is what was acquired, which may be less than want.
      s_->releaseFifoElements(kInput, acquired, ps);
      ASSERT_CODE(0, ps.code());
    }
  });
  int32_t expected = 0, wrong = 0;
  std::mt19937 rng(4);
  while (expected < kTotal) {
    const size_t want = std::min<size_t>(1 + rng() % 400, kTotal - expected);
    int32_t* region = nullptr;
    size_t acquired = 0, remaining = 0;
    bool timedOut = false;
    Status cs;
    s_->acquireFifoReadElementsI32(kOutput, &region, want, kForever, &timedOut, &acquired,
                                   &remaining, cs);
    ASSERT_CODE(0, cs.code());
    ASSERT_GT(acquired, 0u);
    if (region < outRing || region + acquired > outRing + outDepth) ++outside;
    if (acquired < want) ++shortRegions;
    // Two acquires before one release: the second region continues the first.
    int32_t* second = nullptr;
    size_t more = 0;
    // Asks for the rest of a short region while the first is still held. With want 300 and 24
    // acquired, the second call asks for 276, and these have to begin at the ring's first element.
    if (acquired < want && expected + static_cast<int32_t>(want) <= kTotal) {
      s_->acquireFifoReadElementsI32(kOutput, &second, want - acquired, kForever, &timedOut, &more,
                                     &remaining, cs);
      ASSERT_CODE(0, cs.code());
      EXPECT_EQ(outRing, second) << "the region after a short one starts at the ring's start";
    }
    for (size_t i = 0; i < acquired; ++i) wrong += region[i] != expected++;
    for (size_t i = 0; i < more; ++i) wrong += second[i] != expected++;
    // One release covers both regions, so its count is the sum. It comes after the comparisons
    // because the pointers refer to ring memory that the loopback may refill once released.
    s_->releaseFifoElements(kOutput, acquired + more, cs);
    ASSERT_CODE(0, cs.code());
  }
  producer.join();
  EXPECT_EQ(0, wrong);
  EXPECT_EQ(0, outside.load());
  // Without at least one short region the bounds checks would prove little, as the wrap at the
  // ring's end would not have been exercised.
  EXPECT_GT(shortRegions.load(), 0) << "the test never reached the ring's end";
}

TEST_F(SimFifo, CompositeElementsLoopBackWhole) {
  struct Frame {
    uint32_t id;
    float x, y;
  };
  // Composite transfers take a raw pointer and an element size, so the struct's layout has to
  // match the size the FIFO was declared with. Padding or an added field would stop the build
  // here.
  static_assert(sizeof(Frame) == kFrameSize);
  Frame out[50], in[50] = {};
  // Each field depends on the index, so a swapped or torn element is noticed: frame 3 is {3, 1.5,
  // -3}.
  for (uint32_t i = 0; i < 50; ++i) out[i] = {i, i * 0.5f, -1.0f * i};
  Status st;
  bool timedOut = true;
  size_t remaining = 0;
  s_->writeFifoComposite(kFramesIn, out, kFrameSize, 50, kForever, &timedOut, &remaining, st);
  ASSERT_CODE(0, st.code());
  // Takes 20 of the 50 frames by copying, which leaves 30 queued; the region call below has to
  // pick up exactly where this copy ended.
  s_->readFifoComposite(kFramesOut, in, kFrameSize, 20, kForever, &timedOut, &remaining, st);
  ASSERT_CODE(0, st.code());
  EXPECT_EQ(30u, remaining);
  void* region = nullptr;
  size_t acquired = 0;
  s_->acquireFifoReadElementsComposite(kFramesOut, &region, kFrameSize, 30, kForever, &timedOut,
                                       &acquired, &remaining, st);
  ASSERT_CODE(0, st.code());
  ASSERT_EQ(30u, acquired);
  // Copied out before the release, as the region is ring memory. The offset of 20 frames joins
  // both parts into one array for the comparison with out.
  std::memcpy(in + 20, region, 30 * kFrameSize);
  s_->releaseFifoElements(kFramesOut, 30, st);
  ASSERT_CODE(0, st.code());
  EXPECT_EQ(0, std::memcmp(out, in, sizeof out));
}

TEST_F(SimFifo, BoolElementsHoldZeroOrOne) {
  const uint8_t flags[4] = {0, 5, 1, 255};
  // Filled with 9, a value the FIFO must not return for a bool, so a slot the read left alone
  // fails the checks. Of the values sent, 5 and 255 have to come back as 1.
  uint8_t back[4] = {9, 9, 9, 9};
  Status st;
  bool timedOut = false;
  s_->writeFifoBool(kFlagsIn, flags, 4, kForever, &timedOut, nullptr, st);
  s_->readFifoBool(kFlagsOut, back, 4, kForever, &timedOut, nullptr, st);
  ASSERT_CODE(0, st.code());
  EXPECT_EQ(0, back[0]);
  EXPECT_EQ(1, back[1]);
  EXPECT_EQ(1, back[2]);
  EXPECT_EQ(1, back[3]);
}

TEST_F(SimFifo, TimeoutsMoveNothingAndReportWhatIsThere) {
  std::vector<uint16_t> commands(40, 7);
  uint64_t telemetry[4];
  // The rows run in order and build on each other: the third fills the command FIFO with its 32
  // elements, and the last two need it to be still full. Each row starts its flag at the opposite
  // of the expected result and its count at 99, so values the call did not store are caught.
  struct Case {
    const char* what;
    std::function<Moved()> call;
    size_t remaining;
  } cases[] = {
      {"poll an empty FIFO",
       [&] {
         Status st;
         bool t = false;
         size_t r = 99;
         s_->readFifoU64(kTelemetry, telemetry, 4, 0, &t, &r, st);
         return Moved{st.code(), t, r};
       },
       0},
      {"wait 20 ms on an empty FIFO",
       [&] {
         Status st;
         bool t = false;
         size_t r = 99;
         s_->readFifoU64(kTelemetry, telemetry, 1, 20, &t, &r, st);
         return Moved{st.code(), t, r};
       },
       0},
      {"fill a FIFO nobody reads",
       [&] {
         Status st;
         bool t = true;
         size_t r = 99;
         s_->writeFifoU16(kCommands, commands.data(), 32, 0, &t, &r, st);
         return Moved{st.code(), t, r};
       },
       0},
      {"write to the full FIFO",
       [&] {
         Status st;
         bool t = false;
         size_t r = 99;
         s_->writeFifoU16(kCommands, commands.data(), 1, 5, &t, &r, st);
         return Moved{st.code(), t, r};
       },
       0},
      {"acquire room in the full FIFO",
       [&] {
         Status st;
         bool t = false;
         size_t r = 99, acquired = 99;
         // Starts out non-null on purpose: the timed-out acquire has to set the pointer to null
         // and the count to 0, not leave old values that look usable.
         uint16_t* region = commands.data();
         s_->acquireFifoWriteElementsU16(kCommands, &region, 1, 0, &t, &acquired, &r, st);
         EXPECT_EQ(nullptr, region);
         EXPECT_EQ(0u, acquired);
         return Moved{st.code(), t, r};
       },
       0},
  };
  // Matched to the cases by index, so a row added or moved above needs the same change here. The
  // third entry is false because that write fits.
  const bool timesOut[] = {true, true, false, true, true};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Moved m = cases[i].call();
    EXPECT_CODE(0, m.code) << cases[i].what;
    EXPECT_EQ(timesOut[i], m.timedOut) << cases[i].what;
    EXPECT_EQ(cases[i].remaining, m.remaining) << cases[i].what;
  }
}

TEST_F(SimFifo, RemainingCountsWhatIsLeftToReadOrRoomLeftToWrite) {
  int32_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  Moved w = writeI32(s_.get(), kInput, data, 10, kForever);
  ASSERT_CODE(0, w.code);
  // The remaining count of a write is free room on the input side: depth minus the 10 elements
  // just queued. For the read below it means elements still waiting, 10 - 4 = 6.
  EXPECT_EQ(depthOf(s_.get(), kInput) - 10, w.remaining)
      << "the loopback had not yet taken them when the write returned";
  Moved r = readI32(s_.get(), kOutput, data, 4, kForever);
  ASSERT_CODE(0, r.code);
  EXPECT_EQ(6u, r.remaining);
  EXPECT_EQ(0, data[0]);
  EXPECT_EQ(3, data[3]);
}

TEST_F(SimFifo, MismatchedCallsFailWithTheirOwnCodes) {
  int32_t i32[4] = {};
  uint32_t u32[4] = {};
  uint8_t frame[2 * kFrameSize] = {};
  Status st;
  bool t = false;
  size_t n = 0, r = 0;
  int32_t* region = nullptr;
  void* raw = nullptr;
  // Each row breaks one rule and names the code for it. Transfers use timeout 0, so a call that is
  // wrongly let through returns instead of blocking the test. Equal width does not make types
  // match: U32 calls on an I32 FIFO and 4-byte composite calls on it are both refused.
  struct Case {
    const char* what;
    std::function<void(CallStatus*)> call;
    int32_t code;
  } cases[] = {
      {"read a host-to-target FIFO",
       [&](CallStatus* c) { s_->readFifoI32(kInput, i32, 1, 0, &t, &r, c); },
       kSimStatusFifoWrongDirection},
      {"write a target-to-host FIFO",
       [&](CallStatus* c) { s_->writeFifoI32(kOutput, i32, 1, 0, &t, &r, c); },
       kSimStatusFifoWrongDirection},
      {"acquire for reading on host to target",
       [&](CallStatus* c) { s_->acquireFifoReadElementsI32(kInput, &region, 1, 0, &t, &n, &r, c); },
       kSimStatusFifoWrongDirection},
      {"acquire for writing on target to host",
       [&](CallStatus* c) {
         s_->acquireFifoWriteElementsI32(kOutput, &region, 1, 0, &t, &n, &r, c);
       },
       kSimStatusFifoWrongDirection},
      {"wrong element type", [&](CallStatus* c) { s_->readFifoU32(kOutput, u32, 1, 0, &t, &r, c); },
       kSimStatusFifoTypeMismatch},
      {"typed call on a composite FIFO",
       [&](CallStatus* c) { s_->readFifoU8(kFramesOut, frame, 1, 0, &t, &r, c); },
       kSimStatusFifoTypeMismatch},
      {"composite call on a typed FIFO",
       [&](CallStatus* c) { s_->readFifoComposite(kOutput, i32, 4, 1, 0, &t, &r, c); },
       kSimStatusFifoTypeMismatch},
      {"composite size differs",
       [&](CallStatus* c) { s_->writeFifoComposite(kFramesIn, frame, 8, 1, 0, &t, &r, c); },
       kSimStatusFifoElementSizeMismatch},
      {"unknown FIFO", [&](CallStatus* c) { s_->readFifoI32(9, i32, 1, 0, &t, &r, c); },
       kSimStatusUnknownFifo},
      {"FIFO number with the top bit",
       [&](CallStatus* c) { s_->readFifoI32(0x80000001, i32, 1, 0, &t, &r, c); },
       kSimStatusUnknownFifo},
      {"more than the depth",
       [&](CallStatus* c) {
         // The count is larger than the whole ring, so no amount of waiting could fit it; the
         // expected answer is an error and not a timeout.
         std::vector<int32_t> big(2000);
         s_->writeFifoI32(kInput, big.data(), 2000, 0, &t, &r, c);
       },
       kSimStatusFifoCountTooLarge},
      {"NULL data", [&](CallStatus* c) { s_->writeFifoI32(kInput, nullptr, 3, 0, &t, &r, c); },
       kSimStatusInvalidArgument},
      {"NULL timed-out flag",
       [&](CallStatus* c) { s_->writeFifoI32(kInput, i32, 1, 0, nullptr, &r, c); },
       kSimStatusInvalidArgument},
      {"NULL acquired count",
       [&](CallStatus* c) {
         s_->acquireFifoWriteElementsComposite(kFramesIn, &raw, kFrameSize, 1, 0, &t, nullptr, &r,
                                               c);
       },
       kSimStatusInvalidArgument},
      {"release what was never acquired",
       [&](CallStatus* c) { s_->releaseFifoElements(kInput, 1, c); }, kSimStatusFifoReleaseTooMany},
      {"configure depth 0", [&](CallStatus* c) { s_->configureFifo(kCommands, 0, &n, c); },
       kSimStatusFifoInvalidDepth},
      {"configure beyond the limit",
       [&](CallStatus* c) { s_->configureFifo(kCommands, size_t{1} << 25, &n, c); },
       kSimStatusFifoInvalidDepth},
      {"start an unknown FIFO", [&](CallStatus* c) { s_->startFifo(77, c); },
       kSimStatusUnknownFifo},
  };
  for (const Case& c : cases) {
    // A new status per row keeps one row's failure from reaching the next.
    Status cs;
    c.call(cs);
    EXPECT_CODE(c.code, cs.code()) << c.what;
  }
  EXPECT_CODE(0, st.code());
}

TEST_F(SimFifo, CopyingWhileARegionIsHeldIsRefused) {
  int32_t* region = nullptr;
  size_t acquired = 0;
  bool t = false;
  Status st;
  // Acquires with a zero timeout: the FIFO is empty, so room for four elements is there at once.
  // Until the release, these four slots are reserved but hold no data.
  s_->acquireFifoWriteElementsI32(kInput, &region, 4, 0, &t, &acquired, nullptr, st);
  ASSERT_CODE(0, st.code());
  ASSERT_EQ(4u, acquired);
  int32_t one = 1;
  // A copying write now would have to queue behind slots that are not filled yet, so it is refused
  // with its own code instead of breaking the order.
  EXPECT_CODE(kSimStatusFifoRegionHeld, writeI32(s_.get(), kInput, &one, 1, 0).code);
  // The refused release gets its own status, apart from st. Asking for 5 when 4 are held must
  // change nothing, which the successful release of 4 below confirms.
  Status release;
  s_->releaseFifoElements(kInput, 5, release);
  EXPECT_CODE(kSimStatusFifoReleaseTooMany, release.code());
  for (int i = 0; i < 4; ++i) region[i] = 40 + i;
  s_->releaseFifoElements(kInput, 4, st);
  ASSERT_CODE(0, st.code());
  EXPECT_CODE(0, writeI32(s_.get(), kInput, &one, 1, 0).code);
  // Expects 40, 41, 42, 43 and then 1: the region's elements come before the copied one, and the
  // refused write left no element behind.
  int32_t back[5];
  ASSERT_CODE(0, readI32(s_.get(), kOutput, back, 5, kForever).code);
  EXPECT_EQ(40, back[0]);
  EXPECT_EQ(43, back[3]);
  EXPECT_EQ(1, back[4]);
}

TEST_F(SimFifo, ConfigureRoundsTheDepthAndNeedsAStoppedFifo) {
  // Depths are rounded up to a power of two and are at least 16, so 1 gives 16, 17 gives 32 and
  // 5000 gives 8192, while an exact power such as 1024 stays as it is.
  const size_t asked[] = {1, 16, 17, 1000, 1024, 5000};
  const size_t given[] = {16, 16, 32, 1024, 1024, 8192};
  for (size_t i = 0; i < std::size(asked); ++i) {
    Status st;
    size_t actual = 0;
    s_->configureFifo(kCommands, asked[i], &actual, st);
    ASSERT_CODE(0, st.code());
    EXPECT_EQ(given[i], actual) << asked[i];
    EXPECT_EQ(given[i], depthOf(s_.get(), kCommands));
  }
  Status st;
  s_->startFifo(kCommands, st);
  Status running;
  size_t actual = 0;
  s_->configureFifo(kCommands, 64, &actual, running);
  EXPECT_CODE(kSimStatusFifoRunning, running.code());
  s_->stopFifo(kCommands, st);
  // The output for the actual depth is optional; with null the new depth is still applied, as the
  // property shows.
  s_->configureFifo(kCommands, 64, nullptr, st);
  EXPECT_CODE(0, st.code());
  EXPECT_EQ(64u, depthOf(s_.get(), kCommands));
}

TEST_F(SimFifo, PropertiesTakeTheirTypeCodes) {
  // Type codes: I32 3, U32 1, I64 4, U64 2, Ptr 0.
  int32_t i32 = 0;
  uint32_t u32 = 0;
  int64_t i64 = 0;
  uint64_t u64 = 0;
  void* ptr = nullptr;
  Status st;
  // An integer property can be read through each of the four integer codes, as long as the size
  // passed is that of the type: 4 bytes for I32 and U32, 8 for I64 and U64.
  s_->getFifoProperty(kFramesOut, kSimFifoPropertyElementSize, 3, &i32, 4, st);
  s_->getFifoProperty(kFramesOut, kSimFifoPropertyDepth, 1, &u32, 4, st);
  s_->getFifoProperty(kFramesOut, kSimFifoPropertyDirection, 4, &i64, 8, st);
  s_->getFifoProperty(kFramesOut, kSimFifoPropertyStarted, 2, &u64, 8, st);
  ASSERT_CODE(0, st.code());
  EXPECT_EQ(int32_t{kFrameSize}, i32);
  EXPECT_EQ(64u, u32);
  EXPECT_EQ(1, i64);
  EXPECT_EQ(0u, u64);
  s_->getFifoProperty(kFramesOut, kSimFifoPropertyRingAddress, 0, &ptr, sizeof ptr, st);
  EXPECT_EQ(nullptr, ptr) << "no ring before the first start";

  int32_t five[5] = {1, 2, 3, 4, 5};
  // The write succeeds although the output FIFO has not been started; the five elements wait on
  // the input side until startFifo on the output lets the loopback move them.
  ASSERT_CODE(0, writeI32(s_.get(), kInput, five, 5, 0).code);
  s_->getFifoProperty(kOutput, kSimFifoPropertyElementsQueued, 1, &u32, 4, st);
  EXPECT_EQ(0u, u32) << "the loopback waits for the output to start";
  s_->startFifo(kOutput, st);
  s_->getFifoProperty(kOutput, kSimFifoPropertyElementsQueued, 1, &u32, 4, st);
  EXPECT_EQ(5u, u32);
  ASSERT_CODE(0, st.code());

  struct Case {
    const char* what;
    uint32_t property;
    int32_t typeCode;
    size_t size;
    int32_t code;
  } gets[] = {
      {"integer as Ptr", kSimFifoPropertyDepth, 0, sizeof(void*),
       kSimStatusFifoPropertyTypeMismatch},
      {"I32 with size 8", kSimFifoPropertyDepth, 3, 8, kSimStatusFifoPropertyTypeMismatch},
      {"U64 with size 4", kSimFifoPropertyDepth, 2, 4, kSimStatusFifoPropertyTypeMismatch},
      {"unknown type code", kSimFifoPropertyDepth, 5, 4, kSimStatusFifoPropertyTypeMismatch},
      {"ring address as U64", kSimFifoPropertyRingAddress, 2, 8,
       kSimStatusFifoPropertyTypeMismatch},
      {"unknown property", 99, 1, 4, kSimStatusUnknownFifoProperty},
  };
  for (const Case& c : gets) {
    Status cs;
    // Eight bytes are enough for the largest size in the table, so even a call that is wrongly
    // accepted writes within this variable.
    uint64_t value = 0;
    s_->getFifoProperty(kOutput, c.property, c.typeCode, &value, c.size, cs);
    EXPECT_CODE(c.code, cs.code()) << c.what;
  }
  // The table below stores pointers to these locals, so they have to outlive the loop that uses
  // it.
  const int32_t negative = -4;
  const uint32_t zero = 0, depth = 100;
  struct SetCase {
    const char* what;
    uint32_t property;
    int32_t typeCode;
    const void* value;
    size_t size;
    int32_t code;
  } sets[] = {
      {"negative depth", kSimFifoPropertyDepth, 3, &negative, 4, kSimStatusFifoPropertyOutOfRange},
      {"depth 0", kSimFifoPropertyDepth, 1, &zero, 4, kSimStatusFifoPropertyOutOfRange},
      {"a read-only property", kSimFifoPropertyElementSize, 1, &depth, 4,
       kSimStatusFifoPropertyReadOnly},
      {"unknown property", 42, 1, &depth, 4, kSimStatusUnknownFifoProperty},
  };
  // Uses the command FIFO, which this test has not started, so a refusal comes from the property
  // or its value and not from a running FIFO.
  for (const SetCase& c : sets) {
    Status cs;
    s_->setFifoProperty(kCommands, c.property, c.typeCode, c.value, c.size, cs);
    EXPECT_CODE(c.code, cs.code()) << c.what;
  }
}

TEST_F(SimFifo, CommitAppliesAPendingDepth) {
  Status st;
  // Not a power of two, so the commit has to round as configureFifo does: 100 becomes 128. Setting
  // the property only records the wish.
  const uint32_t depth = 100;
  s_->setFifoProperty(kCommands, kSimFifoPropertyDepth, 1, &depth, 4, st);
  ASSERT_CODE(0, st.code());
  EXPECT_EQ(32u, depthOf(s_.get(), kCommands)) << "nothing changes before the commit";
  s_->startFifo(kCommands, st);
  Status running;
  // Refused while the FIFO runs, but the pending depth must survive the refusal, since the commit
  // after the stop applies it without setting it again.
  s_->commitFifoConfiguration(kCommands, running);
  EXPECT_CODE(kSimStatusFifoRunning, running.code());
  s_->stopFifo(kCommands, st);
  s_->commitFifoConfiguration(kCommands, st);
  ASSERT_CODE(0, st.code());
  EXPECT_EQ(128u, depthOf(s_.get(), kCommands));
  s_->commitFifoConfiguration(kCommands, st);
  EXPECT_CODE(0, st.code()) << "a commit with nothing pending is no change";
}

// A thread blocked in a read comes back, with its own code, for each of these.
TEST(SimFifoWakeUps, ABlockedReadReturnsOnDataStopAbortAndClose) {
  // Each row names one event that ends an endless read and the code the reader must then get.
  // Stop, abort and reset share one code; closing the session has its own.
  struct Case {
    const char* what;
    std::function<void(Session&, Session&)> wake;  // (reader's session, another one)
    int32_t code;
    bool closesReader;
  } cases[] = {
      {"data arrives from another session",
       [](Session&, Session& other) {
         // Three elements match the three the reader waits for, so its read can finish whole.
         int32_t v[3] = {1, 2, 3};
         Status st;
         bool t;
         other->writeFifoI32(kInput, v, 3, kForever, &t, nullptr, st);
       },
       0, false},
      {"the FIFO is stopped",
       [](Session& reader, Session&) {
         Status st;
         reader->stopFifo(kOutput, st);
       },
       kSimStatusFifoStopped, false},
      {"another session aborts the image",
       [](Session&, Session& other) {
         Status st;
         other->abort(st);
       },
       kSimStatusFifoStopped, false},
      {"another session resets the image",
       [](Session&, Session& other) {
         Status st;
         other->reset(st);
       },
       kSimStatusFifoStopped, false},
      {"the reader's session object is closed", [](Session& reader, Session&) { reader.close(); },
       kSimStatusSessionClosed, true},
  };
  for (const Case& c : cases) {
    Session reader = openSession();
    Session other = openSession();
    ASSERT_TRUE(reader && other);
    std::atomic<bool> entered{false};
    // Starts at 1, which no row expects, so a read that never stored its result is not taken for
    // success. The blocked thread writes it and the main thread looks at it after the join, so it
    // need not be atomic.
    int32_t code = 1;
    // Taken before the thread starts, so the blocked thread uses the plain pointer and does not
    // touch the Session object that the last row closes meanwhile.
    IFpgaSession3* r = reader.get();
    std::thread blocked([&] {
      int32_t v[3];
      Status st;
      bool t = false;
      // Set just before the call because nothing can be signalled from inside it; the sleep after
      // the wait gives the thread time to get from here into the read.
      entered = true;
      r->readFifoI32(kOutput, v, 3, kForever, &t, nullptr, st);
      code = st.code();
    });
    while (!entered) std::this_thread::yield();
    // The reader is (about to be) blocked: nothing else can finish its read.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c.wake(reader, other);
    blocked.join();
    EXPECT_CODE(c.code, code) << c.what;
  }
}

TEST(SimFifoWakeUps, ALoopbackWaitsForTheImageToRun) {
  // Opens the session without running the image, so FIFO calls work while the loopback stands
  // still.
  Session s = openSession(kFull, "sim0", kSimOpenNoRun);
  ASSERT_TRUE(s);
  int32_t v[2] = {5, 6};
  // Needs no running image: the elements go into the input ring, which has room, so even a zero
  // timeout is enough.
  ASSERT_CODE(0, writeI32(s.get(), kInput, v, 2, 0).code);
  int32_t back[2] = {};
  EXPECT_TRUE(readI32(s.get(), kOutput, back, 2, 0).timedOut) << "an idle image moves nothing";
  Status st;
  // Starts as true so that the expected false must come from run itself.
  bool wasRunning = true;
  s->run(0, &wasRunning, st);
  ASSERT_CODE(0, st.code());
  EXPECT_FALSE(wasRunning);
  // Again a poll: once the image runs, the two elements queued earlier have to be readable at
  // once, without a second write.
  const Moved m = readI32(s.get(), kOutput, back, 2, 0);
  EXPECT_FALSE(m.timedOut);
  EXPECT_EQ(5, back[0]);
  EXPECT_EQ(6, back[1]);
}

}  // namespace
