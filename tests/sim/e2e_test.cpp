// End to end: host calls through libKavrel.so into the simulated target's service
// libraries, as a host program makes them.
#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "kavrel/kavrel.h"
#include "library_session.h"
#include "sim_test_support.h"
#include "trevodevenum/session_handle.h"

namespace {

using namespace simtest;
using trevo::ElementType;

// Timeout for waits that an event of the test has to end, such as a write or an interrupt from
// another session. A lost wake-up then shows as a test that hangs, not as a timeout status.
constexpr uint32_t kForever = 0xFFFFFFFF;

// Gives a value that must come back bit for bit. 0.375 is 3/8, a finite binary fraction, so float
// and double hold it without rounding and EXPECT_EQ can compare it. Integers lie close to the top
// of their range, 124 for an int8_t and 65532 for a uint16_t, so a value cut to fewer bits on the
// way would differ.
template <ElementType T, typename C>
C sample() {
  // Bool is told by its element type and is tested first: with an integer C it would fall through
  // to the last branch and get the maximum less 3 instead of a truth value.
  if constexpr (T == ElementType::Bool)
    return 1;
  else if constexpr (std::is_floating_point_v<C>)
    return static_cast<C>(0.375);
  else
    return static_cast<C>(std::numeric_limits<C>::max() - 3);
}

TEST(SimEndToEnd, RegistersOfEveryTypeThroughTheExports) {
  Open s;
  ASSERT_CODE(0, s.status());
  int checked = 0;
// Expands once per element type, in braces of its own so that the variables can take that type's C
// type each time. The failing read goes to the control's offset plus 2, where the target knows no
// register, and gets a variable that already holds the value, so any store into it would show.
#define SIMTEST_E2E_TYPE_(Name, CType)                                                      \
  {                                                                                         \
    const CType value = sample<ElementType::Name, CType>();                                 \
    CType back{};                                                                           \
    EXPECT_CODE(0, KavrelDll_Write##Name(s, controlAt(ElementType::Name), value)) << #Name; \
    EXPECT_CODE(0, KavrelDll_Read##Name(s, controlAt(ElementType::Name), &back)) << #Name;  \
    EXPECT_EQ(value, back) << #Name;                                                        \
    CType untouched = value;                                                                \
    EXPECT_CODE(kSimStatusUnknownRegister,                                                  \
                KavrelDll_Read##Name(s, controlAt(ElementType::Name) + 2, &untouched));     \
    EXPECT_EQ(value, untouched) << #Name << ": a failed read leaves the variable alone";    \
    ++checked;                                                                              \
  }
  // The macro counts its own expansions. Comparing that count with kElementTypeCount catches a
  // list that has a type too few or too many, which the checks inside the macro could not notice.
  KAVREL_FOR_EACH_ELEMENT_TYPE(SIMTEST_E2E_TYPE_)
#undef SIMTEST_E2E_TYPE_
  EXPECT_EQ(static_cast<int>(trevo::kElementTypeCount), checked);

  // An indicator refuses a host write even in its own type. The next line has the right kind of
  // register but the wrong type: kFire takes a U32, as the interrupt test writes it.
  EXPECT_CODE(kSimStatusWriteToIndicator, KavrelDll_WriteU32(s, kCount, 1));
  EXPECT_CODE(kSimStatusRegisterTypeMismatch, KavrelDll_WriteI32(s, kFire, 1));
  int16_t gains[4] = {4, 3, 2, 1}, back[4] = {};
  EXPECT_CODE(0, KavrelDll_WriteArrayI16(s, kGains, gains, 4));
  EXPECT_CODE(0, KavrelDll_ReadArrayI16(s, kGains, back, 4));
  EXPECT_EQ(0, std::memcmp(gains, back, sizeof gains));
  // The length must equal the register's four elements. Asking for two is an error and not a
  // partial read.
  EXPECT_CODE(kSimStatusRegisterLengthMismatch, KavrelDll_ReadArrayI16(s, kGains, back, 2));
  // Starts at 99 so that the expected 0 can only have been stored by the read.
  uint32_t count = 99;
  // The register flag (bit 31) reaches the target, which ignores it.
  EXPECT_CODE(0, KavrelDll_ReadU32(s, kCount | 0x80000000u, &count));
  EXPECT_EQ(0u, count);
}

TEST(SimEndToEnd, OpenAndCloseLeaveNothingBehind) {
  {
    // The inner block ends the life of both sessions before the cases below, which expect the
    // target's counts to be 0 after each failed open.
    Open s;
    ASSERT_CODE(0, s.status());
    EXPECT_EQ(1u, kavrelsim_openHandleCount());
    EXPECT_EQ(1u, kavrelsim_traditionalSessionCount());
    // Copied before the close, because the checks that follow need the number of a session that no
    // longer exists.
    const KavrelSession old = s.handle();
    EXPECT_CODE(0, s.close());
    EXPECT_EQ(0u, kavrelsim_openHandleCount());
    EXPECT_EQ(0u, kavrelsim_traditionalSessionCount());
    uint32_t v = 0;
    EXPECT_CODE(kStatusInvalidSession, KavrelDll_ReadU32(old, kCount, &v));
    EXPECT_CODE(kStatusInvalidSession, KavrelDll_Close(old, 0));
    Open again;
    ASSERT_CODE(0, again.status());
    // A handle is made of a slot and a tag. The slot is used again at once, so the tag alone keeps
    // the old handle from reaching the new session.
    EXPECT_EQ(trevo::handleSlot(old), trevo::handleSlot(again.handle()))
        << "the lowest free slot again";
    EXPECT_NE(old, again.handle()) << "with another tag";
    // The same read as before the reopening, but now the slot is occupied: the refusal has to come
    // from comparing tags, not from finding the slot empty.
    EXPECT_CODE(kStatusInvalidSession, KavrelDll_ReadU32(old, kCount, &v));
  }
  // One way for an open to fail. A null signature asks for no comparison, so those cases fail for
  // the bitfile or the resource alone; the mismatch case pairs a good bitfile and resource with a
  // wrong signature.
  struct Case {
    const char* what;
    std::string bitfile;
    const char* resource;
    const char* signature;
    int32_t code;
  } cases[] = {
      {"missing bitfile", kBitfiles + "/missing.json", "sim0", nullptr, kSimStatusBitfileNotFound},
      {"malformed bitfile", writeFile("broken.json", "{\"format\": \"kavrel-sim-bitfile\","),
       "sim0", nullptr, kSimStatusBitfileMalformed},
      {"unsupported format version", writeFile("v9.json", bitfileText("", "X", "9")), "sim0",
       nullptr, kSimStatusBitfileVersionUnsupported},
      {"signature mismatch", kFull, "sim0", "0000", kSimStatusSignatureMismatch},
      {"unknown resource name", kFull, "no such board", nullptr, kSimStatusUnknownResource},
      {"unknown resource in the server's form", kFull, "server:no such board", nullptr,
       kSimStatusUnknownResource},
      {"bad bitfile through the server", kBitfiles + "/missing.json", "server:sim0", nullptr,
       kSimStatusBitfileNotFound},
  };
  for (const Case& c : cases) {
    // Any nonzero start value would do: a failed open has to overwrite it with 0, so a caller
    // never keeps a number that looks like a session.
    KavrelSession session = 12345;
    EXPECT_CODE(c.code, KavrelDll_Open(c.bitfile.c_str(), c.signature, c.resource, 0, &session))
        << c.what;
    EXPECT_EQ(0u, session) << c.what;
    EXPECT_EQ(0u, kavrelsim_openHandleCount()) << c.what << ": the handle was given back";
    EXPECT_EQ(0u, kavrelsim_traditionalSessionCount()) << c.what;
  }
}

TEST(SimEndToEnd, TheServerFormOpensThroughTheServerOnTheSameTarget) {
  Open direct(kFull, "sim0");
  ASSERT_CODE(0, direct.status());
  Open served(kFull, "server:sim0");
  ASSERT_CODE(0, served.status());
  EXPECT_NE(0u, served.handle());
  // Two handles are open here but only the direct one counts as a traditional session.
  EXPECT_EQ(1u, kavrelsim_traditionalSessionCount())
      << "a session the server opened has no traditional session";
  // Written through one session and read through the other: 4242 arrives only if both names lead
  // to the same target and not to two copies of it.
  EXPECT_CODE(0, KavrelDll_WriteU32(direct, controlAt(ElementType::U32), 4242));
  uint32_t v = 0;
  EXPECT_CODE(0, KavrelDll_ReadU32(served, controlAt(ElementType::U32), &v));
  EXPECT_EQ(4242u, v);
  // Closing the served session takes the open handles from two to one and leaves the direct
  // session alone.
  EXPECT_CODE(0, served.close());
  EXPECT_EQ(1u, kavrelsim_openHandleCount());
}

TEST(SimEndToEnd, LifecycleStatesAndWarnings) {
  // Opened without running, so that the idle state can be seen and the first Run has something to
  // start.
  Open s(kFull, "sim0", kSimOpenNoRun);
  ASSERT_CODE(0, s.status());
  uint32_t state = 99;
  EXPECT_CODE(0, KavrelDll_GetFpgaViState(s, &state));
  EXPECT_EQ(uint32_t{kSimImageIdle}, state);
  // The first Run starts the image and gives 0. The second finds it running and gives a warning,
  // which is a status of its own and not a failure of the session.
  EXPECT_CODE(0, KavrelDll_Run(s, 0));
  EXPECT_CODE(kStatusRunWarning, KavrelDll_Run(s, 0));
  EXPECT_CODE(0, KavrelDll_Abort(s));
  EXPECT_CODE(0, KavrelDll_GetFpgaViState(s, &state));
  EXPECT_EQ(uint32_t{kSimImageAborted}, state);
  EXPECT_CODE(0, KavrelDll_Reset(s));
  EXPECT_CODE(0, KavrelDll_Download(s));
  EXPECT_CODE(0, KavrelDll_WriteU32(s, controlAt(ElementType::U32), 1)) << "still usable";
  // An attribute bit that Run does not know is refused. Close below gets the same bit and reports
  // the same code, yet still gives the handle up, so a caller must not close again after such an
  // error.
  EXPECT_CODE(kSimStatusUnknownAttribute, KavrelDll_Run(s, 0x40));
  EXPECT_CODE(kSimStatusUnknownAttribute, s.close(0x40)) << "reported, and the session is gone";
  EXPECT_EQ(0u, kavrelsim_openHandleCount());
}

TEST(SimEndToEnd, TheBitfileGatesOperationsByInterfaceVersion) {
  // The statuses expected of three groups of operations for one interface version. Each version
  // adds one group: the property from 1, the state query from 2, composite FIFOs from 3.
  struct Expect {
    int version;
    int32_t property, state, composite;
  } expects[] = {
      {0, kStatusNotSupported, kStatusNotSupported, kStatusNotSupported},
      {1, 0, kStatusNotSupported, kStatusNotSupported},
      {2, 0, 0, kStatusNotSupported},
      {3, 0, 0, 0},
  };
  for (const Expect& e : expects) {
    const std::string v = std::to_string(e.version);
    // File, signature text and target name all carry the version, so a round never meets the image
    // that an earlier round loaded.
    const std::string path =
        writeFile("iv" + v + ".json",
                  bitfileText("\"interfaceVersion\": " + v +
                                  ", \"fifos\": [{\"name\": \"F\", \"number\": 0, \"direction\": "
                                  "\"targetToHost\", \"type\": \"Composite\", \"elementSize\": 4}]",
                              "IV" + v));
    const std::string target = "gate" + v;
    // The first session finds the target empty; the second finds the image loaded,
    // and its object reports the image's version before the library wraps it.
    Open first(path, target.c_str());
    ASSERT_CODE(0, first.status()) << kavrelsim_lastErrorText();
    Open second(path, target.c_str());
    ASSERT_CODE(0, second.status());
    // Both sessions must be gated alike, whether the image was loaded by their own open or was
    // there before.
    for (KavrelSession s : {first.handle(), second.handle()}) {
      uint32_t depth = 0, state = 0, word = 0;
      size_t remaining = 0;
      EXPECT_CODE(e.property, KavrelDll_GetFifoPropertyU32(s, 0, kSimFifoPropertyDepth, &depth))
          << "version " << v;
      EXPECT_CODE(e.state, KavrelDll_GetFpgaViState(s, &state)) << "version " << v;
      // The FIFO is empty and the timeout is 0, so a supported read ends in kStatusFifoTimeout.
      // For version 3 the table's 0 therefore becomes the timeout status, while versions 0 to 2
      // expect kStatusNotSupported as it stands.
      EXPECT_CODE(e.composite == 0 ? kStatusFifoTimeout : e.composite,
                  KavrelDll_ReadFifoComposite(s, 0, &word, 4, 1, 0, &remaining))
          << "version " << v;
      EXPECT_CODE(0, KavrelDll_StopFifo(s, 0)) << "every version stops and configures FIFOs";
      EXPECT_CODE(0, KavrelDll_ConfigureFifo(s, 0, 64));
    }
  }
}

TEST(SimEndToEnd, BitfileQueriesReturnTheSessionsData) {
  Open s;
  ASSERT_CODE(0, s.status());
  // The contents come back as a pointer to text, with no length, and strstr relies on the
  // terminating zero.
  const char* contents = nullptr;
  ASSERT_CODE(0, KavrelDll_GetBitfileContents(s, &contents));
  EXPECT_NE(nullptr, std::strstr(contents, "\"format\": \"kavrel-sim-bitfile\""));
  const char* signature = nullptr;
  uint32_t length = 0;
  ASSERT_CODE(0, KavrelDll_GetBitfileSignature(s, &signature, &length));
  // Built from pointer and length, so the reported length is checked too: one that is off by a
  // character makes the strings differ.
  EXPECT_EQ(std::string(kFullSignature), std::string(signature, length));
  KavrelSimFifoInfo info{};
  // This call takes its pointers as integers: the name goes in through the first, and the second
  // is the address of the structure to be filled.
  ASSERT_CODE(0, KavrelDll_FindFifoPrivate(s, reinterpret_cast<uintptr_t>("Telemetry"),
                                           reinterpret_cast<uintptr_t>(&info), 0));
  EXPECT_EQ(uint32_t{kTelemetry}, info.number);
  EXPECT_CODE(kSimStatusUnknownFifoName,
              KavrelDll_FindFifoPrivate(s, reinterpret_cast<uintptr_t>("Nope"),
                                        reinterpret_cast<uintptr_t>(&info), 0));
}

TEST(SimEndToEnd, TimeoutsBecomeTheirStatuses) {
  Open s;
  ASSERT_CODE(0, s.status());
  uint64_t data[2];
  // The outputs in this test start with values that the expected results differ from, here 77
  // against 0, so an output left unwritten on a timeout is noticed.
  size_t remaining = 77;
  EXPECT_CODE(kStatusFifoTimeout, KavrelDll_ReadFifoU64(s, kTelemetry, data, 2, 5, &remaining));
  EXPECT_EQ(0u, remaining) << "kept as the target reported it";
  // Points at real memory before the call. After the timeout it must be null, so that a caller
  // cannot take an old region for an acquired one.
  uint64_t* region = data;
  size_t acquired = 5;
  EXPECT_CODE(kStatusFifoTimeout, KavrelDll_AcquireFifoReadElementsU64(s, kTelemetry, &region, 1, 0,
                                                                       &acquired, nullptr));
  EXPECT_EQ(nullptr, region);
  EXPECT_EQ(0u, acquired);
  // An interrupt wait needs a reserved context, which is given back at the end of the test.
  KavrelIrqContext context = nullptr;
  ASSERT_CODE(0, KavrelDll_ReserveIrqContext(s, &context));
  uint32_t asserted = 9;
  KavrelBool timedOut = 0;
  EXPECT_CODE(kStatusIrqTimeout,
              KavrelDll_WaitOnIrqs(s, context, kIrqDone, 5, &asserted, &timedOut));
  EXPECT_EQ(1, timedOut);
  EXPECT_EQ(0u, asserted);
  // Bit 9 belongs to no interrupt of the image. The wait reports that as an error, although with a
  // timeout of 0 it could also have passed for a timeout.
  EXPECT_CODE(kSimStatusUnknownIrq,
              KavrelDll_WaitOnIrqs(s, context, 1u << 9, 0, &asserted, &timedOut));
  EXPECT_CODE(0, KavrelDll_UnreserveIrqContext(s, context));
}

TEST(SimEndToEnd, AnInterruptWakesAThreadWaitingInAnotherSession) {
  Open waiter, writer;
  ASSERT_CODE(0, waiter.status());
  ASSERT_CODE(0, writer.status());
  KavrelIrqContext context = nullptr;
  ASSERT_CODE(0, KavrelDll_ReserveIrqContext(waiter, &context));
  // Each result starts at the opposite of what is expected. The thread writes them through
  // references, and they are read only after join, which makes the plain variables sufficient.
  uint32_t asserted = 0;
  KavrelBool timedOut = 1;
  KavrelStatus status = 1;
  std::thread t([&] {
    status =
        KavrelDll_WaitOnIrqs(waiter, context, kIrqDone | kIrqSpare, kForever, &asserted, &timedOut);
  });
  // Gives the thread time to get into its wait. Should it be later than that, the interrupt stays
  // asserted and the wait still succeeds, but without having been woken.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_CODE(0, KavrelDll_WriteU32(writer, kFire, 1));
  t.join();
  EXPECT_CODE(0, status);
  // The wait named two interrupts and ends with the first that comes. Only that one is reported,
  // not the whole mask.
  EXPECT_EQ(kIrqDone, asserted);
  EXPECT_EQ(0, timedOut);
  EXPECT_CODE(0, KavrelDll_AcknowledgeIrqs(waiter, kIrqDone));
}

TEST(SimEndToEnd, StreamingUnderTwoThreadsLosesAndDuplicatesNothing) {
  Open producer, consumer;
  ASSERT_CODE(0, producer.status());
  ASSERT_CODE(0, consumer.status());
  // The stream is the numbers 0 to 199999 in order, so each element's value is also its position
  // and a loss, a repeat or a swap shows as a mismatch.
  constexpr int32_t kTotal = 200000;
  std::atomic<int> failures{0};
  // Copies in, regions out, on two sessions of the target.
  std::thread writer([&] {
    // Fixed seeds repeat the same sizes in each run; the interleaving of the threads still varies.
    std::mt19937 rng(5);
    std::vector<int32_t> chunk(1024);
    for (int32_t next = 0; next < kTotal;) {
      // Between 1 and 1000 elements, which fits the chunk of 1024, and cut to what is left: at
      // 199700, a draw of 641 becomes 300.
      const size_t n = std::min<size_t>(1 + rng() % 1000, kTotal - next);
      for (size_t i = 0; i < n; ++i) chunk[i] = next + static_cast<int32_t>(i);
      if (KavrelDll_WriteFifoI32(producer, kInput, chunk.data(), n, kForever, nullptr) != 0) {
        // The count is atomic because the consumer's loop reads it to stop when the producer has
        // given up.
        ++failures;
        return;
      }
      next += static_cast<int32_t>(n);
    }
  });
  std::mt19937 rng(6);
  int32_t expected = 0, wrong = 0, shortRegions = 0;
  while (expected < kTotal && failures == 0) {
    const size_t want = std::min<size_t>(1 + rng() % 400, kTotal - expected);
    int32_t* region = nullptr;
    size_t acquired = 0, remaining = 0;
    ASSERT_CODE(0, KavrelDll_AcquireFifoReadElementsI32(consumer, kOutput, &region, want, kForever,
                                                        &acquired, &remaining));
    // An acquired region is one contiguous piece of the ring, so it can be shorter than wanted
    // where the ring ends. The loop must go by acquired, never by want.
    shortRegions += acquired < want;
    // The expected value advances on a mismatch too. One lost element thus makes those after it
    // count as wrong as well.
    for (size_t i = 0; i < acquired; ++i) wrong += region[i] != expected++;
    // Comes after the comparison, since the region belongs to the FIFO again once released, and
    // gives back exactly what was acquired.
    ASSERT_CODE(0, KavrelDll_ReleaseFifoElements(consumer, kOutput, acquired));
  }
  writer.join();
  EXPECT_EQ(0, failures.load());
  EXPECT_EQ(0, wrong);
  EXPECT_EQ(kTotal, expected);
  EXPECT_GT(shortRegions, 0) << "the regions reached the ring's end";
  // A read without waiting must find the FIFO empty. An element delivered twice at the very end
  // would turn up here.
  int32_t extra;
  EXPECT_CODE(kStatusFifoTimeout, KavrelDll_ReadFifoI32(consumer, kOutput, &extra, 1, 0, nullptr));
}

TEST(SimEndToEnd, CloseWaitsForABlockedReadOfItsSession) {
  Open reader, writer;
  ASSERT_CODE(0, reader.status());
  ASSERT_CODE(0, writer.status());
  // Both threads use the bare number, so the close goes straight to the library while the read
  // holds the same session.
  const KavrelSession handle = reader.handle();
  // Atomic because the test looks at these flags while the threads run. The statuses and the data
  // are read only after the joins.
  std::atomic<bool> readReturned{false}, closeReturned{false};
  KavrelStatus readStatus = 1, closeStatus = 1;
  int32_t got[2] = {};
  std::thread blocked([&] {
    readStatus = KavrelDll_ReadFifoI32(handle, kOutput, got, 2, kForever, nullptr);
    readReturned = true;
  });
  // The read has to be inside the library before the close starts; a close that came first would
  // make the read fail with an invalid session.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::thread closer([&] {
    closeStatus = KavrelDll_Close(handle, 0);
    closeReturned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(readReturned.load()) << "nothing has been written yet";
  EXPECT_FALSE(closeReturned.load()) << "close waits for the read in progress";
  const int32_t data[2] = {11, 22};
  // What goes into kInput comes out of kOutput. Two elements satisfy the read, its return lets the
  // close finish, and both joins can then succeed.
  ASSERT_CODE(0, KavrelDll_WriteFifoI32(writer, kInput, data, 2, kForever, nullptr));
  blocked.join();
  closer.join();
  EXPECT_CODE(0, readStatus);
  EXPECT_EQ(11, got[0]);
  EXPECT_EQ(22, got[1]);
  EXPECT_CODE(0, closeStatus);
  uint32_t v = 0;
  EXPECT_CODE(kStatusInvalidSession, KavrelDll_ReadU32(handle, kCount, &v));
  (void)reader.close();  // already closed by the thread: gives kStatusInvalidSession
}

TEST(SimEndToEnd, SessionsBeyondTheFirstTableBlockWarn) {
  std::vector<KavrelSession> sessions;
  KavrelStatus last = 0;
  // The bound is inclusive, to open one session more than a block holds. Slots count from 0, so
  // the last session gets the slot whose number is the block size.
  for (int i = 0; i <= KAVREL_SIM_TABLE_BLOCK_SIZE; ++i) {
    KavrelSession s = 0;
    last = KavrelDll_Open(kFull.c_str(), nullptr, "sim0", 0, &s);
    // Lets a warning through and stops on errors, which are negative. The stricter check below
    // holds the sessions of the first block to a plain 0.
    ASSERT_GE(last, 0) << i;
    sessions.push_back(s);
    if (i < KAVREL_SIM_TABLE_BLOCK_SIZE) {
      ASSERT_CODE(0, last) << i;
    }
  }
  EXPECT_CODE(kStatusSessionTableGrown, last);
  EXPECT_EQ(uint32_t{KAVREL_SIM_TABLE_BLOCK_SIZE}, trevo::handleSlot(sessions.back()));
  // The warning came with a usable session: the handle in the second block has to work like the
  // others.
  uint32_t v = 0;
  EXPECT_CODE(0, KavrelDll_ReadU32(sessions.back(), controlAt(ElementType::U32), &v));
  // These are bare handles without an owner, so the test closes each of them itself.
  for (KavrelSession s : sessions) EXPECT_CODE(0, KavrelDll_Close(s, 0));
  EXPECT_EQ(0u, kavrelsim_openHandleCount());
}

}  // namespace
