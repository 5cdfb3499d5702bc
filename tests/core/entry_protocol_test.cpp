// Shared and exclusive use of one session entry under real threads: an exclusive
// user waits for the shared users inside and holds newcomers back, exclusive users
// queue, and refused handles leave nothing behind.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "core_test_util.h"
#include "kavrel/fpga_session_table_entry.h"
#include "kavrel/session_table.h"
#include "support/status_assertions.h"
#include "table_test_util.h"
#include "threading.h"

namespace kavrel_test {
namespace {

class EntryProtocol : public testing::Test {
 protected:
  EntryProtocol() { table.insert(h); }

  // Fails the test (and ends the process) when an exclusive use of handle has to
  // wait, that is when some shared or exclusive use was left behind.
  void expectExclusiveUseIsFree(uint32_t of) {
    Worker exclusive([&] { table.unlockExclusive(table.lockExclusive(of)); });
    exclusive.finish("exclusive use of an entry nobody uses");
  }

  // The same for a shared use.
  void expectSharedUseIsFree(uint32_t of) {
    Worker shared([&] { table.acquireEntry(of).leaveShared(); });
    shared.finish("shared use of an entry nobody holds exclusively");
  }

  // Three threads inside shared use; an exclusive use issued meanwhile returns only
  // after each of them has left.
  void expectExclusiveUseWaitsForSharedUsers() {
    constexpr int kReaders = 3;
    Sequence seq;
    Latch inside(kReaders);
    Signal leave[kReaders];
    int leftAt[kReaders] = {};
    std::vector<std::unique_ptr<Worker>> readers;
    for (int i = 0; i < kReaders; ++i) {
      readers.push_back(std::make_unique<Worker>([&, i] {
        FpgaSessionTableEntry& entry = table.acquireEntry(h);
        inside.countDown();
        leave[i].wait();
        leftAt[i] = seq.next();
        entry.leaveShared();
      }));
    }
    inside.wait();

    std::atomic<int> lockedAt{0};
    Worker exclusive([&] {
      FpgaSessionTableEntry& entry = table.lockExclusive(h);
      lockedAt = seq.next();
      table.unlockExclusive(entry);
    });
    for (int i = 0; i < kReaders; ++i) {
      letBlockedThreadsRun();
      EXPECT_EQ(lockedAt.load(), 0)
          << "exclusive use began with " << kReaders - i << " shared users inside";
      leave[i].fire();
      readers[i]->finish("shared user");
    }
    exclusive.finish("exclusive use");
    for (int i = 0; i < kReaders; ++i) EXPECT_LT(leftAt[i], lockedAt.load()) << "reader " << i;
  }

  Table table{16};
  const uint32_t h = handle(1, 5);
};

TEST_F(EntryProtocol, ExclusiveUseWaitsForEverySharedUserInside) {
  expectExclusiveUseWaitsForSharedUsers();
  // Nothing an exclusive use leaves behind (the drained signal in particular) may
  // let the next one skip its wait.
  expectExclusiveUseIsFree(h);
  expectExclusiveUseWaitsForSharedUsers();
  expectExclusiveUseWaitsForSharedUsers();
}

TEST_F(EntryProtocol, ExclusiveUseWithNoSharedUserDoesNotWait) {
  expectExclusiveUseIsFree(h);
  expectExclusiveUseIsFree(h);
  for (int i = 0; i < 3; ++i) expectSharedUseIsFree(h);
  expectExclusiveUseIsFree(h);
}

// Shared users that arrive while an exclusive use is in progress wait until it
// ends; if it freed the slot they fail the tag test, else they go ahead.
class LateSharedUsers : public EntryProtocol, public testing::WithParamInterface<bool> {};

TEST_P(LateSharedUsers, WaitForTheExclusiveUse) {
  const bool freesSlot = GetParam();
  Sequence seq;

  Signal firstInside, firstLeave;
  Worker first([&] {
    FpgaSessionTableEntry& entry = table.acquireEntry(h);
    firstInside.fire();
    firstLeave.wait();
    entry.leaveShared();
  });
  firstInside.wait();

  std::atomic<int> lockedAt{0};
  int endedAt = 0;
  Signal locked, finishExclusive;
  Worker exclusive([&] {
    FpgaSessionTableEntry& entry = table.lockExclusive(h);
    lockedAt = seq.next();
    locked.fire();
    finishExclusive.wait();
    if (freesSlot) entry.setTag(0);
    endedAt = seq.next();
    table.unlockExclusive(entry);
  });
  letBlockedThreadsRun();
  EXPECT_EQ(lockedAt.load(), 0) << "exclusive use began while a shared user was inside";

  constexpr int kLate = 2;
  int32_t code[kLate] = {};
  int enteredAt[kLate] = {};
  std::vector<std::unique_ptr<Worker>> late;
  for (int i = 0; i < kLate; ++i) {
    late.push_back(std::make_unique<Worker>([&, i] {
      code[i] = raisedCode([&] {
        FpgaSessionTableEntry& entry = table.acquireEntry(h);
        enteredAt[i] = seq.next();
        entry.leaveShared();
      });
    }));
  }
  letBlockedThreadsRun();
  for (auto& w : late) EXPECT_FALSE(w->done()) << "a shared user went past a waiting exclusive use";

  firstLeave.fire();
  first.finish("first shared user");
  locked.wait();
  letBlockedThreadsRun();
  for (auto& w : late) EXPECT_FALSE(w->done()) << "a shared user went past a held exclusive use";

  finishExclusive.fire();
  exclusive.finish("exclusive use");
  for (int i = 0; i < kLate; ++i) {
    late[i]->finish("late shared user");
    if (freesSlot) {
      EXPECT_STATUS(kStatusInvalidSession, code[i]);
    } else {
      EXPECT_STATUS(kStatusSuccess, code[i]);
      EXPECT_GT(enteredAt[i], endedAt);
    }
  }

  // The late users that backed off left no use behind.
  uint32_t next = h;
  if (freesSlot) {
    next = handle(1, 6);
    table.insert(next);
  }
  expectExclusiveUseIsFree(next);
  expectSharedUseIsFree(next);
}

INSTANTIATE_TEST_SUITE_P(EntryProtocol, LateSharedUsers, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "ThenFailWhenTheSlotWasFreed"
                                             : "ThenGoAheadWhenTheSessionStays";
                         });

// A second exclusive user waits for the first; if the first freed the slot, the
// second fails the tag test.
class SecondExclusiveUser : public EntryProtocol, public testing::WithParamInterface<bool> {};

TEST_P(SecondExclusiveUser, WaitsForTheFirst) {
  const bool freesSlot = GetParam();
  Sequence seq;
  FpgaSessionTableEntry& held = table.lockExclusive(h);

  int lockedAt = 0;
  int32_t code = 0;
  Worker second([&] {
    code = raisedCode([&] {
      FpgaSessionTableEntry& entry = table.lockExclusive(h);
      lockedAt = seq.next();
      table.unlockExclusive(entry);
    });
  });
  letBlockedThreadsRun();
  EXPECT_FALSE(second.done()) << "two exclusive uses at once";

  if (freesSlot) held.setTag(0);
  const int releasedAt = seq.next();
  table.unlockExclusive(held);
  second.finish("second exclusive use");
  if (freesSlot) {
    EXPECT_STATUS(kStatusInvalidSession, code);
  } else {
    EXPECT_STATUS(kStatusSuccess, code);
    EXPECT_GT(lockedAt, releasedAt);
  }
}

INSTANTIATE_TEST_SUITE_P(EntryProtocol, SecondExclusiveUser, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "ThenFailsWhenTheSlotWasFreed"
                                             : "ThenGetsTheSession";
                         });

TEST_F(EntryProtocol, RefusedHandleLeavesNoUseBehind) {
  struct Case {
    const char* what;
    uint32_t handle;
  };
  const Case cases[] = {
      {"wrong tag", handle(1, 6)},
      {"tag 0", handle(1, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_STATUS(kStatusInvalidSession, raisedCode([&] { table.acquireEntry(c.handle); }));
    expectExclusiveUseIsFree(h);
    EXPECT_STATUS(kStatusInvalidSession, raisedCode([&] { table.lockExclusive(c.handle); }));
    expectExclusiveUseIsFree(h);
    expectSharedUseIsFree(h);
  }
}

// A refused shared user that arrives during an exclusive use backs off, waits, and
// still leaves nothing behind.
TEST_F(EntryProtocol, RefusedHandleDuringExclusiveUseLeavesNoUseBehind) {
  FpgaSessionTableEntry& held = table.lockExclusive(h);
  int32_t code = 0;
  Worker foreign([&] { code = raisedCode([&] { table.acquireEntry(handle(1, 9)); }); });
  letBlockedThreadsRun();
  EXPECT_FALSE(foreign.done());
  table.unlockExclusive(held);
  foreign.finish("refused shared user");
  EXPECT_STATUS(kStatusInvalidSession, code);
  expectExclusiveUseIsFree(h);
}

// Many shared and exclusive users at once: an exclusive use never overlaps a
// shared one or another exclusive one, and every use ends.
TEST_F(EntryProtocol, ExclusiveUseNeverOverlapsAnyOtherUse) {
  constexpr int kSharedThreads = 6;
  constexpr int kSharedRounds = 20000;
  constexpr int kExclusiveThreads = 2;
  constexpr int kExclusiveRounds = 2000;
  std::atomic<int> sharedInside{0};
  std::atomic<bool> exclusiveInside{false};
  std::atomic<int> violations{0};
  int exclusiveRoundsDone = 0;  // written only under exclusive use
  Latch start(kSharedThreads + kExclusiveThreads);

  std::vector<std::unique_ptr<Worker>> workers;
  for (int t = 0; t < kSharedThreads; ++t) {
    workers.push_back(std::make_unique<Worker>([&] {
      start.countDown();
      start.wait();
      for (int i = 0; i < kSharedRounds; ++i) {
        FpgaSessionTableEntry& entry = table.acquireEntry(h);
        sharedInside.fetch_add(1);
        if (exclusiveInside.load()) violations.fetch_add(1);
        sharedInside.fetch_sub(1);
        entry.leaveShared();
      }
    }));
  }
  for (int t = 0; t < kExclusiveThreads; ++t) {
    workers.push_back(std::make_unique<Worker>([&] {
      start.countDown();
      start.wait();
      for (int i = 0; i < kExclusiveRounds; ++i) {
        FpgaSessionTableEntry& entry = table.lockExclusive(h);
        if (exclusiveInside.exchange(true)) violations.fetch_add(1);
        if (sharedInside.load() != 0) violations.fetch_add(1);
        ++exclusiveRoundsDone;
        exclusiveInside.store(false);
        table.unlockExclusive(entry);
      }
    }));
  }
  for (auto& w : workers) w->finish("user under load");
  EXPECT_EQ(violations.load(), 0);
  EXPECT_EQ(exclusiveRoundsDone, kExclusiveThreads * kExclusiveRounds);
  expectExclusiveUseIsFree(h);
}

}  // namespace
}  // namespace kavrel_test
