// A producer and a consumer thread stream elements through a ring while the input,
// playing a peer that maps the same memory, scribbles on every control word:
// indices, end words, wishes and the shape. Each side keeps its own index and the
// shape it was given, accepts only indices that keep the ring's rules, and never
// waits without a bound for an end the peer may hold. Every byte either side touches
// must lie in the ring's data: the copies check their spans, the data sits between
// guard bytes that must stay as they were, and the sanitizers see the rest.
//
// Input: element size (1 byte), capacity exponent (1 byte), then scribbles of 10
// bytes each: the word (1 byte), the value (8 bytes, little-endian), and how many
// times to yield before the next one (1 byte).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "fuzz_check.h"
#include "ring/spsc_ring.h"

namespace {

using kavrel_ring::RingFault;
using kavrel_ring::RingHeader;

constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xA5;
// Rounds each side makes; a round either moves elements or finds nothing to do.
constexpr int kRounds = 400;
// Tries at an end before a side gives up the round: the peer may hold it for ever.
constexpr int kClaimTries = 64;

// The data's bytes are shared with a peer that may make both sides touch the same
// element at once, so they move as relaxed atomic bytes.
void storeBytes(uint8_t* to, const uint8_t* from, size_t n) {
  for (size_t i = 0; i < n; ++i) __atomic_store_n(to + i, from[i], __ATOMIC_RELAXED);
}
void loadBytes(uint8_t* to, const uint8_t* from, size_t n) {
  for (size_t i = 0; i < n; ++i) to[i] = __atomic_load_n(from + i, __ATOMIC_RELAXED);
}

struct Shared {
  uint8_t* block = nullptr;  // guard, data, guard
  uint8_t* data = nullptr;
  size_t dataBytes = 0;
  RingHeader* header = nullptr;
  kavrel_ring::RingShape shape;
  std::atomic<bool> done{false};

  // A span of count elements from the element at p, as a side computed it.
  void checkSpan(const uint8_t* p, uint64_t count) const {
    FUZZ_CHECK(count <= shape.capacity);
    FUZZ_CHECK(p >= data && p <= data + dataBytes);
    FUZZ_CHECK(count * shape.elementSize <= static_cast<uint64_t>(data + dataBytes - p));
  }
};

bool claim(std::atomic<uint32_t>& end) {
  for (int i = 0; i < kClaimTries; ++i) {
    if (kavrel_ring::claimEnd(end)) return true;
    std::this_thread::yield();
  }
  return false;
}

// Copies count elements between the ring at a counter and out, in the spans the
// ring's arithmetic gives, each checked before it is touched.
template <bool intoRing>
void copy(const Shared& s, const kavrel_ring::RingData& ring, uint64_t at, uint8_t* out,
          uint64_t count) {
  const size_t size = ring.elementSize();
  while (count > 0) {
    const uint64_t span = count < ring.contiguous(at) ? count : ring.contiguous(at);
    uint8_t* p = ring.at(at);
    s.checkSpan(p, span);
    if (intoRing)
      storeBytes(p, out, span * size);
    else
      loadBytes(out, p, span * size);
    at += span;
    out += span * size;
    count -= span;
  }
}

void produce(Shared& s) {
  kavrel_ring::RingProducer producer(s.header, kavrel_ring::RingData(s.data, s.shape));
  std::vector<uint8_t> elements(s.shape.capacity * s.shape.elementSize, 0x5A);
  for (int round = 0; round < kRounds; ++round) {
    kavrel_ring::checkHeader(*s.header, s.shape, static_cast<int64_t>(s.data - s.block));
    if (!claim(producer.end())) continue;
    if (producer.refresh() == RingFault::None) {
      uint64_t room = producer.room();
      FUZZ_CHECK(room <= s.shape.capacity);
      if (room == 0 && claim(producer.peerEnd())) {
        producer.wantRoom();
        room = producer.room();
        kavrel_ring::releaseEnd(producer.peerEnd());
      }
      const uint64_t n = room < 3 ? room : 3;
      copy<true>(s, producer.data(), producer.tail(), elements.data(), n);
      producer.produce(n);
    }
    kavrel_ring::releaseEnd(producer.end());
    std::this_thread::yield();
  }
}

void consume(Shared& s) {
  kavrel_ring::RingConsumer consumer(s.header, kavrel_ring::RingData(s.data, s.shape));
  std::vector<uint8_t> out(s.shape.capacity * s.shape.elementSize);
  for (int round = 0; round < kRounds; ++round) {
    if (!claim(consumer.end())) continue;
    if (consumer.refresh() == RingFault::None) {
      const uint64_t available = consumer.available();
      FUZZ_CHECK(available <= s.shape.capacity);
      const uint64_t n = available < 2 ? available : 2;
      copy<false>(s, consumer.data(), consumer.head(), out.data(), n);
      consumer.consume(n);
      consumer.takeRoomWanted();
    }
    kavrel_ring::releaseEnd(consumer.end());
    std::this_thread::yield();
  }
}

void scribble(RingHeader& h, uint8_t word, uint64_t value) {
  switch (word % 10) {
    case 0:
      h.head.store(value, std::memory_order_relaxed);
      break;
    case 1:
      h.tail.store(value, std::memory_order_relaxed);
      break;
    case 2:
      h.head.fetch_add(value % 8, std::memory_order_relaxed);
      break;
    case 3:
      h.tail.fetch_sub(value % 8, std::memory_order_relaxed);
      break;
    case 4:
      h.consumerEnd.store(static_cast<uint32_t>(value), std::memory_order_relaxed);
      break;
    case 5:
      h.producerEnd.store(static_cast<uint32_t>(value), std::memory_order_relaxed);
      break;
    case 6:
      h.roomWanted.store(static_cast<uint32_t>(value), std::memory_order_relaxed);
      break;
    case 7:
      h.capacity.store(value, std::memory_order_relaxed);
      break;
    case 8:
      h.elementSize.store(value, std::memory_order_relaxed);
      break;
    default:
      h.dataOffset.store(static_cast<int64_t>(value), std::memory_order_relaxed);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 2) return 0;
  Shared s;
  s.shape = {1u + input[0] % 16u, uint64_t{1} << (input[1] % 7)};
  FUZZ_CHECK(kavrel_ring::checkShape(s.shape) == RingFault::None);
  s.dataBytes = static_cast<size_t>(s.shape.dataBytes());
  // The header on its own line, then the data between guards, as in a mapped file.
  const size_t bytes = sizeof(RingHeader) + kGuard + s.dataBytes + kGuard;
  s.block = static_cast<uint8_t*>(::operator new (bytes, std::align_val_t{64}));
  std::memset(s.block, kGuardByte, bytes);
  s.data = s.block + sizeof(RingHeader) + kGuard;
  std::memset(s.data, 0, s.dataBytes);
  FUZZ_CHECK(kavrel_ring::placeRing(s.block, s.shape, static_cast<int64_t>(s.data - s.block),
                                    &s.header) == RingFault::None);
  FUZZ_CHECK(kavrel_ring::checkPlacement(s.shape, 0, static_cast<int64_t>(s.data - s.block),
                                         bytes) == RingFault::None);

  std::thread producer(produce, std::ref(s));
  std::thread consumer(consume, std::ref(s));
  for (size_t i = 2; i + 10 <= size; i += 10) {
    uint64_t value;
    std::memcpy(&value, input + i + 1, sizeof value);
    scribble(*s.header, input[i], value);
    for (uint8_t y = 0; y < input[i + 9] % 16; ++y) std::this_thread::yield();
  }
  producer.join();
  consumer.join();

  for (size_t i = 0; i < kGuard; ++i) {
    FUZZ_CHECK(s.data[-1 - static_cast<ptrdiff_t>(i)] == kGuardByte);
    FUZZ_CHECK(s.data[s.dataBytes + i] == kGuardByte);
  }
  ::operator delete (s.block, std::align_val_t{64});
  return 0;
}
