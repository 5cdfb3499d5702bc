// The FIFO ring as sessions share it: several sessions' threads writing one FIFO
// take turns at its host end and lose nothing, and the rings take their memory
// from where a program points them.
#include <atomic>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "sim_test_support.h"

namespace {

using namespace simtest;

constexpr uint32_t kForever = 0xFFFFFFFF;

// Four sessions of one image each write numbered elements (the writer in the top
// byte) into Input in blocks of random sizes, while a fifth reads Output, where the
// loopback model puts them. Blocks up to the depth make writers find the ring busy
// or full and wait: every element must still arrive once, each writer's in order.
TEST(SimFifoRing, SessionsWritingOneFifoTakeTurnsAndLoseNothing) {
  constexpr int kWriters = 4;
  constexpr int32_t kPerWriter = 150000;
  std::vector<Session> writers;
  for (int w = 0; w < kWriters; ++w) writers.push_back(openSession(kFull, "simring"));
  Session reader = openSession(kFull, "simring");
  ASSERT_TRUE(reader);

  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      std::mt19937 rng(w);
      std::vector<int32_t> block(1000);
      for (int32_t next = 0; next < kPerWriter;) {
        const size_t n = std::min<size_t>(1 + rng() % 999, kPerWriter - next);
        for (size_t i = 0; i < n; ++i) block[i] = w << 24 | (next + static_cast<int32_t>(i));
        Status st;
        bool timedOut = false;
        writers[w]->writeFifoI32(kInput, block.data(), n, kForever, &timedOut, nullptr, st);
        if (st.code() != 0 || timedOut) ++failures;
        next += static_cast<int32_t>(n);
      }
    });
  }
  int32_t next[kWriters] = {};
  int outOfOrder = 0;
  std::vector<int32_t> block(500);
  for (int64_t left = int64_t{kWriters} * kPerWriter; left > 0;) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(1 + left % 500, left));
    Status st;
    bool timedOut = false;
    reader->readFifoI32(kOutput, block.data(), n, kForever, &timedOut, nullptr, st);
    ASSERT_CODE(0, st.code());
    for (size_t i = 0; i < n; ++i) {
      const int w = block[i] >> 24;
      ASSERT_TRUE(w >= 0 && w < kWriters) << block[i];
      outOfOrder += (block[i] & 0xFFFFFF) != next[w]++;
    }
    left -= static_cast<int64_t>(n);
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(0, failures.load());
  EXPECT_EQ(0, outOfOrder);
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(kPerWriter, next[w]);
  Status st;
  bool timedOut = false;
  size_t remaining = 1;
  reader->readFifoI32(kOutput, block.data(), 1, 0, &timedOut, &remaining, st);
  EXPECT_TRUE(timedOut) << "no element came twice";
}

// A program's ring memory: what it handed out and what it got back.
struct Blocks {
  struct Block {
    uint8_t* memory;
    size_t bytes;
    uint32_t fifo, part;
  };
  std::mutex mutex;
  std::vector<Block> live;
  size_t given = 0;
  bool refuseData = false;

  static void* allocate(void* context, uint32_t fifo, uint32_t part, size_t bytes) {
    auto* self = static_cast<Blocks*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    if (self->refuseData && part == kSimFifoMemoryData) return nullptr;
    auto* memory = static_cast<uint8_t*>(::operator new (bytes, std::align_val_t{64}));
    std::memset(memory, 0, bytes);
    self->live.push_back({memory, bytes, fifo, part});
    ++self->given;
    return memory;
  }
  static void release(void* context, void* memory, size_t bytes) {
    auto* self = static_cast<Blocks*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    for (auto it = self->live.begin(); it != self->live.end(); ++it) {
      if (it->memory == memory) {
        EXPECT_EQ(it->bytes, bytes);
        self->live.erase(it);
        ::operator delete (memory, std::align_val_t{64});
        return;
      }
    }
    ADD_FAILURE() << "a ring gave back memory it never got";
  }
  // The live block of that FIFO and part holding address, or NULL.
  const Block* holding(const void* address, uint32_t fifo, uint32_t part) {
    std::lock_guard<std::mutex> lock(mutex);
    const auto* p = static_cast<const uint8_t*>(address);
    for (const Block& b : live)
      if (b.fifo == fifo && b.part == part && p >= b.memory && p < b.memory + b.bytes) return &b;
    return nullptr;
  }
};

class SimFifoMemory : public ::testing::Test {
 protected:
  void SetUp() override { kavrelsim_setFifoMemory(&table_); }
  void TearDown() override { kavrelsim_setFifoMemory(nullptr); }
  Blocks blocks_;
  const KavrelSimFifoMemory table_{Blocks::allocate, Blocks::release, &blocks_};
};

TEST_F(SimFifoMemory, RingsLiveInTheMemoryHandedOutAndGiveItBackWhenTheImageGoes) {
  {
    Session s = openSession(kFull, "simhooked");
    ASSERT_TRUE(s);
    const int32_t in[3] = {7, 8, 9};
    Status st;
    s->startFifo(kOutput, st);
    bool timedOut = false;
    s->writeFifoI32(kInput, in, 3, 100, &timedOut, nullptr, st);
    ASSERT_CODE(0, st.code());
    void* ring = nullptr;
    s->getFifoProperty(kOutput, kSimFifoPropertyRingAddress, 0, &ring, sizeof ring, st);
    ASSERT_CODE(0, st.code());
    const Blocks::Block* data = blocks_.holding(ring, kOutput, kSimFifoMemoryData);
    ASSERT_NE(nullptr, data) << "the ring's data lies in memory the program handed out";
    EXPECT_EQ(0, std::memcmp(data->memory, in, sizeof in)) << "the loopback moved them there";
    int32_t out[3] = {};
    s->readFifoI32(kOutput, out, 3, 100, &timedOut, nullptr, st);
    ASSERT_CODE(0, st.code());
    EXPECT_EQ(9, out[2]);
    // Every FIFO of the image has its control words there too.
    size_t headers = 0;
    {
      std::lock_guard<std::mutex> lock(blocks_.mutex);
      for (const auto& b : blocks_.live) headers += b.part == kSimFifoMemoryHeader;
    }
    EXPECT_EQ(8u, headers);
  }
  std::lock_guard<std::mutex> lock(blocks_.mutex);
  EXPECT_GT(blocks_.given, 8u);
  EXPECT_TRUE(blocks_.live.empty()) << blocks_.live.size() << " blocks kept after the image went";
}

TEST_F(SimFifoMemory, MemoryRefusedFailsTheStartAsOutOfMemoryAndKeepsNothing) {
  blocks_.refuseData = true;
  {
    Session s = openSession(kFull, "simrefused");
    ASSERT_TRUE(s);
    Status st;
    s->startFifo(kOutput, st);
    EXPECT_CODE(kSimStatusOutOfMemory, st.code());
    uint64_t started = 1;
    Status property;
    s->getFifoProperty(kOutput, kSimFifoPropertyStarted, 2, &started, sizeof started, property);
    EXPECT_CODE(0, property.code());
    EXPECT_EQ(0u, started);
    // Once memory comes again, the FIFO starts.
    blocks_.refuseData = false;
    Status again;
    s->startFifo(kOutput, again);
    EXPECT_CODE(0, again.code());
  }
  std::lock_guard<std::mutex> lock(blocks_.mutex);
  EXPECT_TRUE(blocks_.live.empty());
}

}  // namespace
