// Two or three sessions on one simulated target through libKavrel.so: one moves
// data through the loopback while another stops, reconfigures, resets, aborts,
// downloads or closes under it. Each case runs for a bounded time; what it checks
// is that no call crashes or hangs, that every status is one the change explains,
// and that the FIFOs still carry data in order once the racing is over.
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kavrel/kavrel.h"
#include "library_session.h"
#include "sim_test_support.h"

namespace {

using namespace simtest;
using Clock = std::chrono::steady_clock;

// Input's bitfile depth is 1000 (a ring of 1024): the races configure it to
// another depth so that a download has to change it back.
constexpr size_t kOtherDepth = 64;
constexpr size_t kMaxChunk = 16;    // the smallest depth a FIFO can have
constexpr uint32_t kShortWait = 2;  // ms: long enough to wait, short enough to loop

// Statuses that a transfer may meet when another session changes its FIFO or
// image under it.
bool explainedTransferCode(KavrelStatus s) {
  return s == 0 || s == kStatusFifoTimeout || s == kSimStatusFifoStopped ||
         s == kSimStatusFifoReleaseTooMany || s == kSimStatusFifoRegionHeld;
}

// Statuses of a control call racing another session's control calls and
// transfers: a configure or commit meets a FIFO that a transfer started again.
bool explainedControlCode(KavrelStatus s) {
  return s >= 0 || s == kSimStatusFifoRunning;
}

// Counts the calls of one thread and keeps the first status that nothing
// explains.
struct Tally {
  uint64_t calls = 0;
  uint64_t passed = 0;
  KavrelStatus unexplained = 0;
  std::string what;

  void note(KavrelStatus s, bool explained, const char* call) {
    ++calls;
    if (s == 0) ++passed;
    if (!explained && unexplained == 0) {
      unexplained = s;
      what = call;
    }
  }
  void transfer(KavrelStatus s, const char* call) { note(s, explainedTransferCode(s), call); }
  void control(KavrelStatus s, const char* call) { note(s, explainedControlCode(s), call); }
};

void expectExplained(const Tally& t, const char* who) {
  EXPECT_CODE(0, t.unexplained) << who << ": " << t.what;
}

// Writes Input by copies of 1 to kMaxChunk elements.
void writeByCopy(KavrelSession s, std::mt19937& rng, Tally& t) {
  std::array<int32_t, kMaxChunk> chunk{};
  const size_t n = 1 + rng() % kMaxChunk;
  for (size_t i = 0; i < n; ++i) chunk[i] = static_cast<int32_t>(rng());
  t.transfer(KavrelDll_WriteFifoI32(s, kInput, chunk.data(), n, kShortWait, nullptr),
             "WriteFifoI32");
}

// Fills a region of Input and gives it back. The region is written after the
// acquire returns, as a host program writes it, while the other session may be
// stopping or reconfiguring the FIFO.
void writeByRegion(KavrelSession s, std::mt19937& rng, Tally& t) {
  int32_t* region = nullptr;
  size_t acquired = 0;
  const size_t n = 1 + rng() % kMaxChunk;
  const KavrelStatus a =
      KavrelDll_AcquireFifoWriteElementsI32(s, kInput, &region, n, kShortWait, &acquired, nullptr);
  t.transfer(a, "AcquireFifoWriteElementsI32");
  if (a != 0) return;
  for (size_t i = 0; i < acquired; ++i) region[i] = static_cast<int32_t>(rng());
  t.transfer(KavrelDll_ReleaseFifoElements(s, kInput, acquired), "ReleaseFifoElements");
}

void readByCopy(KavrelSession s, std::mt19937& rng, Tally& t) {
  std::array<int32_t, kMaxChunk> chunk{};
  const size_t n = 1 + rng() % kMaxChunk;
  t.transfer(KavrelDll_ReadFifoI32(s, kOutput, chunk.data(), n, kShortWait, nullptr),
             "ReadFifoI32");
}

void readByRegion(KavrelSession s, std::mt19937& rng, Tally& t) {
  int32_t* region = nullptr;
  size_t acquired = 0;
  const size_t n = 1 + rng() % kMaxChunk;
  const KavrelStatus a =
      KavrelDll_AcquireFifoReadElementsI32(s, kOutput, &region, n, kShortWait, &acquired, nullptr);
  t.transfer(a, "AcquireFifoReadElementsI32");
  if (a != 0) return;
  volatile uint32_t sum = 0;
  for (size_t i = 0; i < acquired; ++i) sum = sum + static_cast<uint32_t>(region[i]);
  t.transfer(KavrelDll_ReleaseFifoElements(s, kOutput, acquired), "ReleaseFifoElements");
}

// After the racing: with one session left and the image downloaded again, the
// loopback carries a block of more than the racing depth through Input and Output
// in order.
void expectLoopbackWorks(KavrelSession s) {
  ASSERT_CODE(0, KavrelDll_Download(s));
  ASSERT_CODE(0, KavrelDll_Run(s, 0));
  std::vector<int32_t> out(200), back(200, -1);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<int32_t>(i * 7 + 1);
  ASSERT_CODE(0, KavrelDll_StartFifo(s, kOutput));
  ASSERT_CODE(0, KavrelDll_WriteFifoI32(s, kInput, out.data(), out.size(), 5000, nullptr));
  ASSERT_CODE(0, KavrelDll_ReadFifoI32(s, kOutput, back.data(), back.size(), 5000, nullptr));
  EXPECT_EQ(out, back);
}

// -- one control loop against one kind of transfer ------------------------------------

enum class Transfer { Copy, Region };
enum class Change { Download, Reset, Abort, CloseOther };

struct RaceCase {
  Transfer transfer;
  Change change;
};

std::string caseName(const ::testing::TestParamInfo<RaceCase>& info) {
  static const char* const transfers[] = {"Copies", "Regions"};
  static const char* const changes[] = {"Download", "Reset", "Abort", "CloseOther"};
  return std::string(transfers[static_cast<int>(info.param.transfer)]) + "Against" +
         changes[static_cast<int>(info.param.change)];
}

class SimLifecycleRace : public ::testing::TestWithParam<RaceCase> {};

// Session A writes Input and reads Output on two threads; session B loops stop
// Input, configure it to another depth, and the change of the case.
TEST_P(SimLifecycleRace, ChangesOfOneSessionNeverBreakTransfersOfAnother) {
  const RaceCase c = GetParam();
  Open a;
  ASSERT_CODE(0, a.status());
  auto b = std::make_unique<Open>();
  ASSERT_CODE(0, b->status());
  ASSERT_CODE(0, KavrelDll_StartFifo(a, kOutput));

  const auto end = Clock::now() + std::chrono::milliseconds(1500);
  std::atomic<bool> done{false};
  Tally writer, reader, changer;
  auto transfers = [&](Tally& t, bool writes, uint32_t seed) {
    std::mt19937 rng(seed);
    while (!done.load()) {
      if (writes)
        c.transfer == Transfer::Copy ? writeByCopy(a, rng, t) : writeByRegion(a, rng, t);
      else
        c.transfer == Transfer::Copy ? readByCopy(a, rng, t) : readByRegion(a, rng, t);
    }
  };
  std::thread w(transfers, std::ref(writer), true, 1);
  std::thread r(transfers, std::ref(reader), false, 2);
  uint64_t cycles = 0;
  while (Clock::now() < end && !HasFatalFailure()) {
    const KavrelSession other = *b;
    changer.control(KavrelDll_StopFifo(other, kInput), "StopFifo");
    changer.control(KavrelDll_ConfigureFifo(other, kInput, kOtherDepth), "ConfigureFifo");
    switch (c.change) {
      case Change::Download:
        changer.control(KavrelDll_Download(other), "Download");
        break;
      case Change::Reset:
        changer.control(KavrelDll_Reset(other), "Reset");
        break;
      case Change::Abort:
        changer.control(KavrelDll_Abort(other), "Abort");
        changer.control(KavrelDll_Run(other, 0), "Run");
        break;
      case Change::CloseOther:
        changer.control(b->close(), "Close");
        b = std::make_unique<Open>();
        changer.control(b->status(), "Open");
        break;
    }
    // The image may be left idle by a reset or download: run it so that the
    // loopback moves data again.
    if (c.change != Change::CloseOther) changer.control(KavrelDll_Run(other, 0), "Run");
    ++cycles;
  }
  done = true;
  w.join();
  r.join();

  expectExplained(writer, "writer");
  expectExplained(reader, "reader");
  expectExplained(changer, "changer");
  EXPECT_GT(cycles, 0u);
  EXPECT_GT(writer.passed, 0u) << "the writer never got through";
  EXPECT_GT(reader.passed, 0u) << "the reader never got through";
  b.reset();
  expectLoopbackWorks(a);
}

INSTANTIATE_TEST_SUITE_P(EveryChange, SimLifecycleRace,
                         ::testing::Values(RaceCase{Transfer::Copy, Change::Download},
                                           RaceCase{Transfer::Copy, Change::Reset},
                                           RaceCase{Transfer::Copy, Change::Abort},
                                           RaceCase{Transfer::Copy, Change::CloseOther},
                                           RaceCase{Transfer::Region, Change::Download},
                                           RaceCase{Transfer::Region, Change::Reset},
                                           RaceCase{Transfer::Region, Change::Abort},
                                           RaceCase{Transfer::Region, Change::CloseOther}),
                         caseName);

// -- every lifecycle and FIFO control call of three sessions, with transfers ----------

// Frames through FramesIn and FramesOut, by copy.
void framesByCopy(KavrelSession s, std::mt19937& rng, Tally& t) {
  std::array<uint8_t, kMaxChunk * kFrameSize> frames{};
  const size_t n = 1 + rng() % kMaxChunk;
  if (rng() % 2)
    t.transfer(KavrelDll_WriteFifoComposite(s, kFramesIn, frames.data(), kFrameSize, n, kShortWait,
                                            nullptr),
               "WriteFifoComposite");
  else
    t.transfer(KavrelDll_ReadFifoComposite(s, kFramesOut, frames.data(), kFrameSize, n, kShortWait,
                                           nullptr),
               "ReadFifoComposite");
}

// One session of the mix, on its own thread. Each has its own share of the data:
// a host that keeps using a region after another session stopped the FIFO is
// still handed live memory, but what it then reads or writes is no longer the
// FIFO's, so two threads of this test never move data through the same FIFO.
// For the same reason only the reader of Output starts Output: a start by
// another session would let the loopback write where the reader's old region
// lies.
struct Player {
  enum Role { InputWriter, OutputReader, Frames } role;
  std::unique_ptr<Open> session;
  Tally tally;
  uint64_t reopened = 0;

  void dataCall(std::mt19937& rng) {
    const KavrelSession s = *session;
    const bool region = rng() % 2 != 0;
    switch (role) {
      case InputWriter:
        return region ? writeByRegion(s, rng, tally) : writeByCopy(s, rng, tally);
      case OutputReader:
        return region ? readByRegion(s, rng, tally) : readByCopy(s, rng, tally);
      case Frames:
        return framesByCopy(s, rng, tally);
    }
  }

  void controlCall(std::mt19937& rng) {
    static const uint32_t fifos[] = {kInput, kOutput, kFramesIn, kFramesOut, kCommands};
    static const size_t depths[] = {16, 64, 1000, 4096};
    const KavrelSession s = *session;
    const uint32_t fifo = fifos[rng() % std::size(fifos)];
    const size_t depth = depths[rng() % std::size(depths)];
    uint64_t u64 = 0;
    void* ptr = nullptr;
    uint32_t state = 0;
    size_t actual = 0;
    switch (rng() % 14) {
      case 0:
        return tally.control(KavrelDll_StopFifo(s, fifo), "StopFifo");
      case 1:
        if (fifo == kOutput && role != OutputReader) return;
        return tally.control(KavrelDll_StartFifo(s, fifo), "StartFifo");
      case 2:
        return tally.control(KavrelDll_ConfigureFifo2(s, fifo, depth, &actual), "ConfigureFifo2");
      case 3:
        tally.control(KavrelDll_SetFifoPropertyU64(s, fifo, kSimFifoPropertyDepth, depth),
                      "SetFifoPropertyU64");
        return tally.control(KavrelDll_CommitFifoConfiguration(s, fifo), "CommitFifoConfiguration");
      case 4:
        tally.control(KavrelDll_GetFifoPropertyU64(s, fifo, kSimFifoPropertyElementsQueued, &u64),
                      "GetFifoPropertyU64 queued");
        return tally.control(KavrelDll_GetFifoPropertyU64(s, fifo, kSimFifoPropertyStarted, &u64),
                             "GetFifoPropertyU64 started");
      case 5:
        return tally.control(
            KavrelDll_GetFifoPropertyPtr(s, fifo, kSimFifoPropertyRingAddress, &ptr),
            "GetFifoPropertyPtr");
      case 6:
        return tally.control(KavrelDll_Run(s, rng() % 2 ? kSimRunResetFirst : 0), "Run");
      case 7:
        return tally.control(KavrelDll_Abort(s), "Abort");
      case 8:
        return tally.control(KavrelDll_Reset(s), "Reset");
      case 9:
        return tally.control(KavrelDll_Download(s), "Download");
      case 10:
        return tally.control(KavrelDll_GetFpgaViState(s, &state), "GetFpgaViState");
      case 11: {
        uint32_t count = 0;
        return tally.control(KavrelDll_ReadU32(s, kCount, &count), "ReadU32");
      }
      case 12:
        tally.control(session->close(rng() % 2 ? kSimCloseKeepImage : 0), "Close");
        session = std::make_unique<Open>();
        ++reopened;
        return tally.control(session->status(), "Open");
      default:
        // The loopback moves data only while the image runs.
        return tally.control(KavrelDll_Run(s, 0), "Run");
    }
  }
};

TEST(SimLifecycleMix, RandomLifecycleAndControlCallsOfThreeSessionsBesideTransfers) {
  std::array<Player, 3> players{Player{Player::InputWriter, nullptr, {}, 0},
                                Player{Player::OutputReader, nullptr, {}, 0},
                                Player{Player::Frames, nullptr, {}, 0}};
  for (Player& p : players) {
    p.session = std::make_unique<Open>();
    ASSERT_CODE(0, p.session->status());
  }
  const auto end = Clock::now() + std::chrono::milliseconds(2500);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < players.size(); ++i) {
    threads.emplace_back([&, i] {
      Player& p = players[i];
      std::mt19937 rng(static_cast<uint32_t>(100 + i));
      while (Clock::now() < end && p.tally.unexplained == 0) {
        if (rng() % 10 < 7)
          p.dataCall(rng);
        else
          p.controlCall(rng);
      }
    });
  }
  for (std::thread& t : threads) t.join();

  static const char* const names[] = {"Input writer", "Output reader", "frames"};
  for (size_t i = 0; i < players.size(); ++i) {
    expectExplained(players[i].tally, names[i]);
    EXPECT_GT(players[i].tally.passed, 0u) << names[i];
  }
  EXPECT_GT(players[0].reopened + players[1].reopened + players[2].reopened, 0u);
  players[1].session.reset();
  players[2].session.reset();
  expectLoopbackWorks(*players[0].session);
}

}  // namespace
