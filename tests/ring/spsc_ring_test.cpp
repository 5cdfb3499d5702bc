// The ring's arithmetic at its edges (wrap-around, full and empty, odd element
// sizes, counters about to pass 2^64), the checks a reader makes of words that
// another process may have written, and numbered streams between threads.
#include "ring/spsc_ring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

using kavrel_ring::RingConsumer;
using kavrel_ring::RingData;
using kavrel_ring::RingFault;
using kavrel_ring::RingHeader;
using kavrel_ring::RingProducer;
using kavrel_ring::RingShape;

// A ring in one block: the header, then its data.
class Ring {
 public:
  explicit Ring(RingShape shape, uint64_t start = 0)
      : shape_(shape),
        memory_(static_cast<uint8_t*>(::operator new (bytes(), std::align_val_t{64}))) {
    std::memset(memory_.get(), 0, bytes());
    EXPECT_EQ(RingFault::None,
              kavrel_ring::placeRing(memory_.get(), shape, sizeof(RingHeader), &header_));
    header_->head.store(start);
    header_->tail.store(start);
    const RingData data(memory_.get() + sizeof(RingHeader), shape);
    consumer = RingConsumer(header_, data, start);
    producer = RingProducer(header_, data, start);
  }
  size_t bytes() const { return sizeof(RingHeader) + static_cast<size_t>(shape_.dataBytes()); }
  RingHeader& header() { return *header_; }

  // Puts count elements whose bytes all hold the low byte of their number.
  void put(uint64_t first, size_t count) {
    std::vector<uint8_t> in(count * shape_.elementSize);
    for (size_t i = 0; i < count; ++i)
      std::memset(&in[i * shape_.elementSize], static_cast<int>((first + i) & 0xFF),
                  shape_.elementSize);
    ASSERT_EQ(RingFault::None, producer.refresh());
    ASSERT_GE(producer.room(), count);
    producer.data().copyIn(producer.tail(), in.data(), count);
    producer.produce(count);
  }
  // Takes count elements and checks their numbers.
  void take(uint64_t first, size_t count) {
    std::vector<uint8_t> out(count * shape_.elementSize);
    ASSERT_EQ(RingFault::None, consumer.refresh());
    ASSERT_GE(consumer.available(), count);
    consumer.data().copyOut(consumer.head(), out.data(), count);
    consumer.consume(count);
    for (size_t i = 0; i < count * shape_.elementSize; ++i)
      ASSERT_EQ(static_cast<uint8_t>((first + i / shape_.elementSize) & 0xFF), out[i])
          << "byte " << i;
  }

  RingConsumer consumer;
  RingProducer producer;

 private:
  struct Free {
    void operator()(uint8_t* p) const { ::operator delete (p, std::align_val_t{64}); }
  };
  RingShape shape_;
  std::unique_ptr<uint8_t, Free> memory_;
  RingHeader* header_ = nullptr;
};

// Blocks of uneven sizes through rings of several shapes, so that copies start
// and end at every place and wrap in the middle of a block; the counters start
// just below 2^64 in half the cases, so that they wrap to 0 on the way.
TEST(SpscRing, CopiesWrapAtEveryPlaceWithAnyElementSizeAndCountersPast2To64) {
  struct Case {
    uint64_t elementSize, capacity, start;
  } cases[] = {
      {1, 1, 0},
      {1, 8, 0},
      {3, 4, 0},
      {8, 16, UINT64_MAX - 20},
      {24, 8, UINT64_MAX - 5},
      {5, 32, 0},
      {4096, 2, 0},
      {7, 1, UINT64_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("element size " + std::to_string(c.elementSize) + ", capacity " +
                 std::to_string(c.capacity) + ", start " + std::to_string(c.start));
    Ring ring({c.elementSize, c.capacity}, c.start);
    uint64_t put = 0, taken = 0;
    for (size_t block = 1; put < 6 * c.capacity + 3; block = block % c.capacity + 1) {
      ring.put(put, block);
      put += block;
      ring.take(taken, block);
      taken += block;
      if (HasFatalFailure()) return;
    }
    EXPECT_EQ(c.start + put, ring.header().tail.load());
    EXPECT_EQ(c.start + put, ring.header().head.load());
  }
}

TEST(SpscRing, FullAndEmptyAreTellApartAtEveryFill) {
  Ring ring({8, 4}, UINT64_MAX - 1);
  for (uint64_t fill = 0; fill <= 4; ++fill) {
    ASSERT_EQ(RingFault::None, ring.producer.refresh());
    EXPECT_EQ(4 - fill, ring.producer.room());
    ASSERT_EQ(RingFault::None, ring.consumer.refresh());
    EXPECT_EQ(fill, ring.consumer.available());
    if (fill < 4) ring.put(fill, 1);
  }
  // A full ring takes nothing more until one element is taken.
  ring.take(0, 1);
  ASSERT_EQ(RingFault::None, ring.producer.refresh());
  EXPECT_EQ(1u, ring.producer.room());
}

// What a peer may leave in the shape's words, each against the rule it breaks.
TEST(SpscRing, HeaderChecksSayWhichRuleBroke) {
  const RingShape shape{16, 64};
  const int64_t offset = sizeof(RingHeader);
  struct Case {
    const char* what;
    void (*scribble)(RingHeader&);
    RingFault expected;
  } cases[] = {
      {"nothing", [](RingHeader&) {}, RingFault::None},
      {"magic", [](RingHeader& h) { h.magic.store(0); }, RingFault::BadMagic},
      {"element size", [](RingHeader& h) { h.elementSize.store(8); },
       RingFault::ElementSizeChanged},
      {"capacity", [](RingHeader& h) { h.capacity.store(1u << 20); }, RingFault::CapacityChanged},
      {"data offset", [](RingHeader& h) { h.dataOffset.store(-4096); }, RingFault::DataMoved},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    alignas(64) uint8_t memory[sizeof(RingHeader)];
    RingHeader* h = nullptr;
    ASSERT_EQ(RingFault::None, kavrel_ring::placeRing(memory, shape, offset, &h));
    c.scribble(*h);
    EXPECT_EQ(c.expected, kavrel_ring::checkHeader(*h, shape, offset));
    EXPECT_NE(nullptr, kavrel_ring::describe(c.expected));
  }
  alignas(64) uint8_t memory[sizeof(RingHeader) + 64];
  RingHeader* h = nullptr;
  EXPECT_EQ(RingFault::Misplaced, kavrel_ring::placeRing(memory + 8, shape, offset, &h));
  EXPECT_EQ(nullptr, h);
}

TEST(SpscRing, ShapesOutOfRangeAndPlacementsOutsideTheMappingAreRefused) {
  struct ShapeCase {
    RingShape shape;
    RingFault expected;
  } shapes[] = {
      {{8, 1}, RingFault::None},
      {{8, 3}, RingFault::BadShape},  // not a power of two
      {{0, 8}, RingFault::BadShape},
      {{8, 0}, RingFault::BadShape},
      {{kavrel_ring::kMaxElementBytes + 1, 1}, RingFault::BadShape},
      {{1, kavrel_ring::kMaxCapacity * 2}, RingFault::BadShape},
      {{uint64_t{1} << 20, uint64_t{1} << 30}, RingFault::BadShape},  // too many bytes
  };
  for (const ShapeCase& c : shapes)
    EXPECT_EQ(c.expected, kavrel_ring::checkShape(c.shape))
        << c.shape.elementSize << " x " << c.shape.capacity;

  const RingShape shape{8, 8};  // 64 bytes of data
  const uint64_t header = sizeof(RingHeader);
  struct PlaceCase {
    const char* what;
    uint64_t headerAt;
    int64_t dataOffset;
    uint64_t mapped;
    RingFault expected;
  } places[] = {
      {"data after the header", 0, int64_t(header), header + 64, RingFault::None},
      {"data before the header", 64, -64, 64 + header, RingFault::None},
      {"data one byte short", 0, int64_t(header), header + 63, RingFault::DataOutside},
      {"data over the header", 0, int64_t(header) - 8, header + 64, RingFault::DataOutside},
      {"data before the mapping", 0, -64, header, RingFault::DataOutside},
      {"offset that wraps", 64, INT64_MIN, 1 << 20, RingFault::DataOutside},
      {"offset far beyond", 0, INT64_MAX, 1 << 20, RingFault::DataOutside},
      {"header past the mapping", 4096, 0, 4096, RingFault::DataOutside},
      {"header off its line", 8, int64_t(header), 1 << 20, RingFault::Misplaced},
  };
  for (const PlaceCase& c : places)
    EXPECT_EQ(c.expected, kavrel_ring::checkPlacement(shape, c.headerAt, c.dataOffset, c.mapped))
        << c.what;
}

// Each index a reader may find against the last one it accepted and its own.
TEST(SpscRing, IndicesThatWentBackwardsOrAheadAreRefused) {
  constexpr uint64_t top = UINT64_MAX;
  struct HeadCase {
    uint64_t lastHead, head, tail;
    RingFault expected;
  } heads[] = {
      {10, 10, 20, RingFault::None},
      {10, 20, 20, RingFault::None},
      {10, 9, 20, RingFault::HeadBackwards},
      {10, 21, 20, RingFault::HeadPastTail},
      {top - 1, 2, 4, RingFault::None},  // both wrapped past 2^64
      {top - 1, top - 2, 4, RingFault::HeadBackwards},
      {top - 1, 5, 4, RingFault::HeadPastTail},
  };
  for (const HeadCase& c : heads)
    EXPECT_EQ(c.expected, kavrel_ring::checkHead(c.lastHead, c.head, c.tail))
        << c.lastHead << " " << c.head << " " << c.tail;
  struct TailCase {
    uint64_t lastTail, tail, head, capacity;
    RingFault expected;
  } tails[] = {
      {10, 10, 5, 8, RingFault::None},          {10, 13, 5, 8, RingFault::None},
      {10, 14, 5, 8, RingFault::TailPastRoom},  {10, 9, 5, 8, RingFault::TailBackwards},
      {top, 3, top - 2, 8, RingFault::None},    {top, 6, top - 2, 8, RingFault::TailPastRoom},
      {3, top, 1, 8, RingFault::TailBackwards},
  };
  for (const TailCase& c : tails)
    EXPECT_EQ(c.expected, kavrel_ring::checkTail(c.lastTail, c.tail, c.head, c.capacity))
        << c.lastTail << " " << c.tail << " " << c.head;

  // A refused index is not taken: the view stays where it was.
  Ring ring({8, 8});
  ring.put(0, 3);
  ASSERT_EQ(RingFault::None, ring.consumer.refresh());
  ring.header().tail.store(100);
  EXPECT_EQ(RingFault::TailPastRoom, ring.consumer.refresh());
  EXPECT_EQ(3u, ring.consumer.available());
}

TEST(SpscRing, AnEndTakesTurnsAndAWishForRoomIsTakenOnce) {
  Ring ring({8, 4});
  std::atomic<uint32_t>& end = ring.consumer.end();
  ASSERT_TRUE(kavrel_ring::claimEnd(end));
  EXPECT_FALSE(kavrel_ring::claimEnd(end));
  kavrel_ring::releaseEnd(end);
  EXPECT_FALSE(ring.consumer.takeRoomWanted());

  ring.put(0, 4);
  // The producer found the ring full: it leaves its wish under the consumer's end.
  ASSERT_TRUE(kavrel_ring::claimEnd(ring.producer.peerEnd()));
  ASSERT_EQ(RingFault::None, ring.producer.wantRoom());
  EXPECT_EQ(0u, ring.producer.room());
  kavrel_ring::releaseEnd(ring.producer.peerEnd());

  ring.take(0, 1);
  EXPECT_TRUE(ring.consumer.takeRoomWanted());
  EXPECT_FALSE(ring.consumer.takeRoomWanted());

  // Room freed before the wish shows in the producer's second look.
  ring.take(1, 2);
  ASSERT_TRUE(kavrel_ring::claimEnd(ring.producer.peerEnd()));
  ASSERT_EQ(RingFault::None, ring.producer.wantRoom());
  EXPECT_EQ(3u, ring.producer.room());
  kavrel_ring::releaseEnd(ring.producer.peerEnd());
}

#ifdef KAVREL_RING_TEST_SHORT
constexpr uint64_t kStreamElements = uint64_t{1} << 16;
#else
constexpr uint64_t kStreamElements = uint64_t{1} << 21;
#endif

// Two threads on each end take turns through the end words; the producers number
// their elements (thread in the top bit, sequence below), the consumers note each
// one. Every element arrives exactly once, and each producer's in order for each
// consumer. A producer that finds the ring full leaves its wish and waits until a
// consumer's turn takes it, so a lost wish shows as a hang.
TEST(SpscRing, NumberedElementsFromTwoProducersReachTwoConsumersOnceAndInOrder) {
  constexpr int kThreads = 2;
  constexpr uint64_t kPerProducer = kStreamElements / kThreads;
  Ring ring({8, 64});
  std::atomic<uint32_t> roomTold{0};
  std::vector<std::atomic<uint8_t>> seen(kStreamElements);
  std::atomic<uint64_t> consumed{0};
  std::atomic<bool> failed{false};

  auto producer = [&](uint64_t thread) {
    uint64_t next = 0;
    while (next < kPerProducer && !failed) {
      std::atomic<uint32_t>& end = ring.producer.end();
      if (!kavrel_ring::claimEnd(end)) {
        std::this_thread::yield();
        continue;
      }
      if (ring.producer.refresh() != RingFault::None) failed = true;
      uint64_t room = ring.producer.room();
      if (room == 0) {
        // Leave the wish, then look again in the same turn of the consumer's end.
        const uint32_t told = roomTold.load();
        while (!kavrel_ring::claimEnd(ring.producer.peerEnd())) std::this_thread::yield();
        if (ring.producer.wantRoom() != RingFault::None) failed = true;
        room = ring.producer.room();
        kavrel_ring::releaseEnd(ring.producer.peerEnd());
        if (room == 0) {
          kavrel_ring::releaseEnd(end);
          // A wish that no consumer's turn takes would leave this producer here.
          const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
          while (roomTold.load() == told && !failed)
            if (std::chrono::steady_clock::now() > giveUp)
              failed = true;
            else
              std::this_thread::yield();
          continue;
        }
      }
      const uint64_t n = std::min<uint64_t>({room, kPerProducer - next, 1 + next % 7});
      for (uint64_t i = 0; i < n; ++i) {
        const uint64_t value = thread << 63 | (next + i);
        std::memcpy(ring.producer.data().at(ring.producer.tail() + i), &value, 8);
      }
      ring.producer.produce(n);
      next += n;
      kavrel_ring::releaseEnd(end);
    }
  };
  auto consumer = [&] {
    uint64_t last[kThreads] = {};
    bool any[kThreads] = {};
    while (consumed.load() < kStreamElements && !failed) {
      std::atomic<uint32_t>& end = ring.consumer.end();
      if (!kavrel_ring::claimEnd(end)) {
        std::this_thread::yield();
        continue;
      }
      if (ring.consumer.refresh() != RingFault::None) failed = true;
      const uint64_t n = std::min<uint64_t>(ring.consumer.available(), 5);
      for (uint64_t i = 0; i < n; ++i) {
        uint64_t value;
        std::memcpy(&value, ring.consumer.data().at(ring.consumer.head() + i), 8);
        const uint64_t thread = value >> 63, sequence = value & ~(uint64_t{1} << 63);
        if (sequence >= kPerProducer || (any[thread] && sequence <= last[thread]) ||
            seen[thread * kPerProducer + sequence].exchange(1) != 0)
          failed = true;
        last[thread] = sequence;
        any[thread] = true;
      }
      ring.consumer.consume(n);
      const bool tell = n != 0 && ring.consumer.takeRoomWanted();
      kavrel_ring::releaseEnd(end);
      consumed += n;
      if (tell) ++roomTold;
      if (n == 0) std::this_thread::yield();
    }
  };
  std::vector<std::thread> threads;
  for (uint64_t t = 0; t < kThreads; ++t) threads.emplace_back(producer, t);
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(consumer);
  for (auto& t : threads) t.join();
  ASSERT_FALSE(failed);
  EXPECT_EQ(kStreamElements, consumed.load());
  for (uint64_t i = 0; i < kStreamElements; ++i) ASSERT_EQ(1, seen[i].load()) << "element " << i;
  EXPECT_GT(roomTold.load(), 0u);
}

}  // namespace
