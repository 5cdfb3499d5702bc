// Placing sessions in the table's slots, finding them again, refusing foreign and
// stale handles, and growing by blocks up to the table's limit.
#include "kavrel/session_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "core_test_util.h"
#include "kavrel/fpga_session_table_entry.h"
#include "support/status_assertions.h"
#include "table_test_util.h"
#include "threading.h"

namespace kavrel_test {
namespace {

// An entry that counts how many of its kind exist, to see which blocks the table
// makes and destroys.
struct CountingEntry {
  static std::atomic<int> alive;
  CountingEntry() { alive.fetch_add(1); }
  ~CountingEntry() { alive.fetch_sub(1); }
  uint16_t tag() const { return tag_; }
  void setTag(uint16_t t) { tag_ = t; }
  uint16_t tag_ = 0;
};
std::atomic<int> CountingEntry::alive{0};
using CountingTable = trevo::SessionTable<CountingEntry>;

TEST(SessionTable, PlacesSlotsByBlockAndReportsSessionsBeyondTheFirstBlock) {
  Table table(16);
  const auto second = table.insert(handle(17, 3));
  EXPECT_TRUE(second.beyondFirstBlock);
  const auto first = table.insert(handle(5, 4));
  EXPECT_FALSE(first.beyondFirstBlock);

  EXPECT_EQ(&table.lookup(17), second.entry);
  EXPECT_EQ(&table.lookup(5), first.entry);
  // Slot 17 is position 1 of the second block, next to the block's slot 16.
  EXPECT_EQ(&table.lookup(16) + 1, second.entry);
  EXPECT_EQ(second.entry->tag(), 3);
  EXPECT_EQ(first.entry->tag(), 4);
  EXPECT_EQ(&table.acquireEntry(handle(17, 3)), second.entry);
  second.entry->leaveShared();
}

TEST(SessionTable, HandleBitsOutsideSlotAndTagDoNotChangeTheEntry) {
  Table table(16);
  const auto placed = table.insert(handle(2, 0x123) | 0x4000);
  EXPECT_EQ(placed.entry->tag(), 0x123);
  for (const uint32_t extra : {0u, 0x4000u, 0x8000u, 0x2000u | 0x1000u}) {
    EXPECT_EQ(&table.acquireEntry(handle(2, 0x123) | extra), placed.entry) << extra;
    placed.entry->leaveShared();
  }
}

TEST(SessionTable, SlotInUseIsRefusedAndKeepsItsSession) {
  Table table(16);
  const auto placed = table.insert(handle(3, 5));
  EXPECT_STATUS(kStatusInvalidSession, raisedCode([&] { table.insert(handle(3, 9)); }));
  EXPECT_EQ(placed.entry->tag(), 5);
  EXPECT_EQ(&table.acquireEntry(handle(3, 5)), placed.entry);
  placed.entry->leaveShared();
  EXPECT_STATUS(kStatusInvalidSession, raisedCode([&] { table.acquireEntry(handle(3, 9)); }));
}

// Every way of addressing an entry refuses handles that do not own the slot.
TEST(SessionTable, RefusesForeignZeroTagAndUnreachableHandles) {
  Table table(16);
  table.insert(handle(1, 7));
  struct Case {
    const char* what;
    uint32_t handle;
  };
  const Case cases[] = {
      {"wrong tag", handle(1, 8)},
      {"tag 0 on a slot in use", handle(1, 0)},
      {"tag 0 on a free slot (whose tag is 0 too)", handle(2, 0)},
      {"free slot", handle(2, 7)},
      {"slot in a block never made", handle(40, 7)},
      {"highest slot", handle(0xFFFF, 7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_STATUS(kStatusInvalidSession, raisedCode([&] { table.acquireEntry(c.handle); }));
    EXPECT_STATUS(kStatusInvalidSession, raisedCode([&] { table.lockExclusive(c.handle); }));
    EXPECT_STATUS(kStatusInvalidSession, raisedCode([&] { table.remove(c.handle); }));
  }
  EXPECT_STATUS(kStatusInvalidSession, raisedCode([&] { table.lookup(16); }));
  EXPECT_STATUS(kStatusInvalidSession, raisedCode([&] { table.lookup(0xFFFF); }));
  // None of the refusals disturbed the session that does own slot 1.
  FpgaSessionTableEntry& entry = table.lockExclusive(handle(1, 7));
  table.unlockExclusive(entry);
  EXPECT_EQ(entry.tag(), 7);
}

TEST(SessionTable, RemovedHandleIsRefusedAndTheSlotCanBeFilledAgain) {
  Table table(16);
  const uint32_t old = handle(20, 1);
  const auto placed = table.insert(old);
  table.remove(old);
  EXPECT_EQ(placed.entry->tag(), 0);
  EXPECT_STATUS(kStatusInvalidSession, raisedCode([&] { table.acquireEntry(old); }));
  EXPECT_STATUS(kStatusInvalidSession, raisedCode([&] { table.lockExclusive(old); }));
  EXPECT_STATUS(kStatusInvalidSession, raisedCode([&] { table.remove(old); }));

  const uint32_t fresh = handle(20, 2);
  const auto again = table.insert(fresh);
  EXPECT_EQ(again.entry, placed.entry);
  EXPECT_EQ(&table.acquireEntry(fresh), placed.entry);
  placed.entry->leaveShared();
  EXPECT_STATUS(kStatusInvalidSession, raisedCode([&] { table.acquireEntry(old); }));
}

TEST(SessionTable, BlockSizeZeroIsRefused) {
  EXPECT_STATUS(kStatusSessionTableFull, raisedCode([] { Table table(0); }));
}

TEST(SessionTable, MakesOnlyTheBlocksOnTheWayAndDestroysThemAll) {
  CountingEntry::alive = 0;
  {
    CountingTable table(16);
    EXPECT_EQ(CountingEntry::alive.load(), 16);
    table.insert(handle(17, 1));
    EXPECT_EQ(CountingEntry::alive.load(), 32);
    table.insert(handle(31, 1));  // same block
    EXPECT_EQ(CountingEntry::alive.load(), 32);
    table.insert(handle(50, 1));  // block 3, making block 2 on the way
    EXPECT_EQ(CountingEntry::alive.load(), 64);
    EXPECT_EQ(table.lookup(40).tag(), 0);
    table.insert(handle(40, 1));  // block 2 already exists
    EXPECT_EQ(CountingEntry::alive.load(), 64);
  }
  EXPECT_EQ(CountingEntry::alive.load(), 0);
}

// The limit counts (steps still to go + 1) blocks of the table's block size when
// a missing block is to be made; beyond 65535 entries the insert fails and
// nothing is made.
TEST(SessionTable, GrowthStopsAtTheLimit) {
  struct Case {
    uint16_t blockSize;
    uint32_t slot;
    int32_t expected;
  };
  const Case cases[] = {
      {16, 65519, kStatusSuccess},           // block 4094: 4095 blocks of 16 = 65520
      {16, 65520, kStatusSessionTableFull},  // block 4095: 65536 entries
      {16, 65535, kStatusSessionTableFull},
      {40000, 39999, kStatusSuccess},           // first block
      {40000, 40000, kStatusSessionTableFull},  // two blocks: 80000
      {30000, 59999, kStatusSuccess},           // two blocks: 60000
      {30000, 60000, kStatusSessionTableFull},  // three blocks: 90000
      {1, 65534, kStatusSuccess},
      {1, 65535, kStatusSessionTableFull},
      {65535, 65534, kStatusSuccess},
      {65535, 65535, kStatusSessionTableFull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "block size " << c.blockSize << ", slot " << c.slot);
    CountingEntry::alive = 0;
    CountingTable table(c.blockSize);
    EXPECT_STATUS(c.expected, raisedCode([&] { table.insert(handle(c.slot, 1)); }));
    if (c.expected != kStatusSuccess) {
      EXPECT_EQ(CountingEntry::alive.load(), int{c.blockSize}) << "a failed insert made blocks";
      EXPECT_STATUS(kStatusInvalidSession, raisedCode([&] { table.lookup(c.blockSize); }));
    } else {
      EXPECT_EQ(table.lookup(c.slot).tag(), 1);
    }
  }
}

// Once the blocks up to the last but one exist, only the one missing block counts
// against the limit, so every slot a handle can name becomes reachable.
TEST(SessionTable, GrowingStepByStepReachesTheHighestSlot) {
  CountingTable table(16);
  table.insert(handle(65519, 1));
  const auto last = table.insert(handle(65535, 2));
  EXPECT_TRUE(last.beyondFirstBlock);
  EXPECT_EQ(&table.lookup(65535), last.entry);
  EXPECT_EQ(&table.lookup(65520) + 15, last.entry);
}

// Two inserts that need the same new block: one makes it, the other finds it.
TEST(SessionTable, ConcurrentInsertsShareTheBlockTheyNeed) {
  for (int round = 0; round < 50; ++round) {
    CountingEntry::alive = 0;
    CountingTable table(16);
    Latch start(4);
    std::vector<std::thread> threads;
    for (uint32_t slot : {100u, 101u, 102u, 103u}) {
      threads.emplace_back([&, slot] {
        start.countDown();
        start.wait();
        table.insert(handle(slot, 1));
      });
    }
    for (auto& t : threads) t.join();
    // First block plus blocks 1 to 6.
    ASSERT_EQ(CountingEntry::alive.load(), 7 * 16);
    for (uint32_t slot : {100u, 101u, 102u, 103u}) {
      ASSERT_EQ(table.lookup(slot).tag(), 1);
      ASSERT_EQ(&table.lookup(slot), &table.lookup(96) + (slot - 96));
    }
  }
}

// Inserts far apart grow the table at once, each from wherever the others have
// got to, while a reader keeps finding a session placed before: every block is
// made once, in the chain and in the slots' places, and nothing is lost.
TEST(SessionTable, ConcurrentInsertsFarApartMakeEveryBlockOnce) {
  const uint32_t slots[] = {40, 200, 515, 1023};
  for (int round = 0; round < 20; ++round) {
    CountingEntry::alive = 0;
    CountingTable table(16);
    const auto early = table.insert(handle(20, 2));
    Latch start(5);
    std::atomic<bool> done{false};
    std::atomic<int> misplaced{0};
    std::thread reader([&] {
      start.countDown();
      start.wait();
      while (!done.load()) {
        if (&table.lookup(20) != early.entry) misplaced.fetch_add(1);
      }
    });
    std::vector<std::thread> threads;
    for (uint32_t slot : slots) {
      threads.emplace_back([&, slot] {
        start.countDown();
        start.wait();
        table.insert(handle(slot, 1));
      });
    }
    for (auto& t : threads) t.join();
    done = true;
    reader.join();
    ASSERT_EQ(misplaced.load(), 0);
    // Blocks 0 to 63, each once.
    ASSERT_EQ(CountingEntry::alive.load(), 64 * 16);
    for (uint32_t slot : slots) {
      ASSERT_EQ(table.lookup(slot).tag(), 1) << slot;
      ASSERT_EQ(&table.lookup(slot), &table.lookup(slot - slot % 16) + slot % 16) << slot;
    }
    EXPECT_STATUS(kStatusInvalidSession, raisedCode([&] { table.lookup(1024); }));
  }
}

}  // namespace
}  // namespace kavrel_test
