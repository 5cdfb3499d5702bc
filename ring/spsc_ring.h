// A ring of fixed-size elements between one producer and one consumer, laid out
// so that it may live in memory that two processes map at different addresses.
//
// Layout. A header of three cache lines, then the data; every place is an offset
// from the header's first byte, never a pointer:
//   line 0  the shape, written once by the ring's creator before anyone else sees
//           it: magic, elementSize, capacity (a power of two), dataOffset
//   line 1  the consumer's end: head, the elements taken since the ring was reset,
//           the consumer's end word and roomWanted
//   line 2  the producer's end: tail, the elements put since the reset, the
//           producer's end word and dataWanted
//   data    capacity * elementSize bytes at dataOffset (within the same mapping)
// head and tail only grow, modulo 2^64; an element lives at counter & (capacity -
// 1), so the counters wrap without a gap and tail - head is always the fill.
//
// Who writes which word, and how:
//   - head: the consumer only, with release once it is done with the elements;
//     the producer reads it with acquire before it reuses their room.
//   - tail: the producer only, with release once the elements are written; the
//     consumer reads it with acquire before it reads them.
//   - an end word (consumerEnd, producerEnd): kEndBusy while a party holds that
//     end. Several threads may share an end; they take turns: one
//     read-modify-write takes the turn (claimEnd), a plain release store gives it
//     back (releaseEnd). Nobody is woken by the release, so a party that finds the
//     end held tries again later; an end is held only for one copy.
//   - roomWanted (on the consumer's line): the producer waits for room. The
//     producer sets it while it holds the consumer's end (wantRoom), and reads head
//     again in the same turn; the consumer takes it while it holds its end
//     (takeRoomWanted) and then tells the producer of the room it made. Whoever
//     holds the end sees everything its previous holder did, so either the
//     producer sees the room or the consumer sees the wish: no wake-up is lost,
//     and the consumer's copy needs no second read-modify-write and no fence.
//     dataWanted on the producer's line is the same the other way round.
//   - the shape: the creator only.
//
// Trust. A party never takes the other side's words on faith: it keeps the shape
// and its own index itself, and checks every index it reads (checkHead,
// checkTail) and a header it maps (checkHeader) against them. A broken rule is a
// RingFault, which says which rule; nothing outside the data is ever touched. The
// other side may also hold an end word for ever: waits for an end that another
// process shares are bounded by their caller.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace kavrel_ring {

inline constexpr size_t kLineBytes = 64;
// "KVRING" and the layout's number.
inline constexpr uint64_t kRingMagic = 0x4B5652494E470001;
inline constexpr uint64_t kMaxElementBytes = uint64_t{1} << 20;
inline constexpr uint64_t kMaxCapacity = uint64_t{1} << 40;
inline constexpr uint64_t kMaxDataBytes = uint64_t{1} << 40;

// An end word's bit: a party of this end holds it.
inline constexpr uint32_t kEndBusy = 1;

static_assert(std::atomic<uint64_t>::is_always_lock_free &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "ring words are shared between processes, so they must be lock-free");

struct RingHeader {
  std::atomic<uint64_t> magic;
  std::atomic<uint64_t> elementSize;
  std::atomic<uint64_t> capacity;
  std::atomic<int64_t> dataOffset;
  alignas(kLineBytes) std::atomic<uint64_t> head;
  std::atomic<uint32_t> consumerEnd;
  std::atomic<uint32_t> roomWanted;
  alignas(kLineBytes) std::atomic<uint64_t> tail;
  std::atomic<uint32_t> producerEnd;
  std::atomic<uint32_t> dataWanted;
};
static_assert(sizeof(RingHeader) == 3 * kLineBytes && alignof(RingHeader) == kLineBytes,
              "the header's layout is shared with other processes");

// The rules a ring can break, each with the sentence that says so.
#define KAVREL_FOR_EACH_RING_FAULT(X)                                                      \
  X(None, "the ring is sound")                                                             \
  X(Misplaced, "the header is not on a 64-byte boundary")                                  \
  X(BadShape,                                                                              \
    "the element size or capacity is out of range, or the capacity is not a power of two") \
  X(BadMagic, "the header does not start with a ring's magic word")                        \
  X(ElementSizeChanged, "the header's element size is not the ring's")                     \
  X(CapacityChanged, "the header's capacity is not the ring's")                            \
  X(DataMoved, "the header's data offset is not the ring's")                               \
  X(DataOutside, "the data does not lie within the mapped memory, clear of the header")    \
  X(HeadBackwards, "head went backwards")                                                  \
  X(HeadPastTail, "head passed tail: more was taken than was put")                         \
  X(TailBackwards, "tail went backwards")                                                  \
  X(TailPastRoom, "tail ran more than the capacity ahead of head")

enum class RingFault : uint8_t {
#define KAVREL_RING_FAULT_ENUM_(name, text) name,
  KAVREL_FOR_EACH_RING_FAULT(KAVREL_RING_FAULT_ENUM_)
#undef KAVREL_RING_FAULT_ENUM_
};

inline const char* describe(RingFault fault) {
  switch (fault) {
#define KAVREL_RING_FAULT_TEXT_(name, text) \
  case RingFault::name:                     \
    return text;
    KAVREL_FOR_EACH_RING_FAULT(KAVREL_RING_FAULT_TEXT_)
#undef KAVREL_RING_FAULT_TEXT_
  }
  return "an unknown ring fault";
}

struct RingShape {
  uint64_t elementSize = 0;
  uint64_t capacity = 0;  // elements, a power of two
  uint64_t dataBytes() const { return elementSize * capacity; }
};

inline RingFault checkShape(const RingShape& shape) {
  const uint64_t c = shape.capacity;
  if (shape.elementSize == 0 || shape.elementSize > kMaxElementBytes || c == 0 ||
      c > kMaxCapacity || (c & (c - 1)) != 0 || shape.dataBytes() > kMaxDataBytes ||
      shape.dataBytes() > SIZE_MAX)
    return RingFault::BadShape;
  return RingFault::None;
}

// Gives a placed header another shape or data and empties the ring (head and tail
// back to 0). Only with both ends held, or while no one else uses the ring; the end
// words stay as they are, since they say who holds and who waits.
inline RingFault reshapeRing(RingHeader& h, const RingShape& shape, int64_t dataOffset) {
  if (RingFault f = checkShape(shape); f != RingFault::None) return f;
  h.elementSize.store(shape.elementSize, std::memory_order_relaxed);
  h.capacity.store(shape.capacity, std::memory_order_relaxed);
  h.dataOffset.store(dataOffset, std::memory_order_relaxed);
  h.head.store(0, std::memory_order_relaxed);
  h.tail.store(0, std::memory_order_relaxed);
  h.magic.store(kRingMagic, std::memory_order_release);
  return RingFault::None;
}

// Writes a fresh header at memory (64-byte aligned, sizeof(RingHeader) bytes) for
// data that starts dataOffset bytes from it; head and tail start at 0. Nothing is
// written unless the shape and the place are sound.
inline RingFault placeRing(void* memory, const RingShape& shape, int64_t dataOffset,
                           RingHeader** placed) {
  if (reinterpret_cast<uintptr_t>(memory) % kLineBytes != 0) return RingFault::Misplaced;
  if (RingFault f = checkShape(shape); f != RingFault::None) return f;
  auto* h = new (memory) RingHeader;
  h->consumerEnd.store(0, std::memory_order_relaxed);
  h->roomWanted.store(0, std::memory_order_relaxed);
  h->producerEnd.store(0, std::memory_order_relaxed);
  h->dataWanted.store(0, std::memory_order_relaxed);
  reshapeRing(*h, shape, dataOffset);
  *placed = h;
  return RingFault::None;
}

// Checks a header against the shape and data offset its reader knows the ring has
// (from its creator, through a channel it trusts): the words of line 0 may have
// been written by anyone who maps the memory.
inline RingFault checkHeader(const RingHeader& h, const RingShape& shape, int64_t dataOffset) {
  if (reinterpret_cast<uintptr_t>(&h) % kLineBytes != 0) return RingFault::Misplaced;
  if (RingFault f = checkShape(shape); f != RingFault::None) return f;
  if (h.magic.load(std::memory_order_acquire) != kRingMagic) return RingFault::BadMagic;
  if (h.elementSize.load(std::memory_order_relaxed) != shape.elementSize)
    return RingFault::ElementSizeChanged;
  if (h.capacity.load(std::memory_order_relaxed) != shape.capacity)
    return RingFault::CapacityChanged;
  if (h.dataOffset.load(std::memory_order_relaxed) != dataOffset) return RingFault::DataMoved;
  return RingFault::None;
}

// Whether a ring whose header lies headerAt bytes into a mapping of mappedBytes
// keeps its header and its data inside the mapping, apart from each other.
inline RingFault checkPlacement(const RingShape& shape, uint64_t headerAt, int64_t dataOffset,
                                uint64_t mappedBytes) {
  if (RingFault f = checkShape(shape); f != RingFault::None) return f;
  const uint64_t headerBytes = sizeof(RingHeader);
  if (headerAt % kLineBytes != 0) return RingFault::Misplaced;
  if (headerAt > mappedBytes || mappedBytes - headerAt < headerBytes) return RingFault::DataOutside;
  // The data's start within the mapping, without overflow either way.
  if (dataOffset < 0 && uint64_t{0} - static_cast<uint64_t>(dataOffset) > headerAt)
    return RingFault::DataOutside;
  const uint64_t dataAt = headerAt + static_cast<uint64_t>(dataOffset);
  if (dataAt > mappedBytes || mappedBytes - dataAt < shape.dataBytes())
    return RingFault::DataOutside;
  const bool apart = dataAt >= headerAt + headerBytes || dataAt + shape.dataBytes() <= headerAt;
  return apart ? RingFault::None : RingFault::DataOutside;
}

// The producer read head while its own tail is tail and the last head it accepted
// was lastHead: head may only have moved forward, and not past tail.
inline RingFault checkHead(uint64_t lastHead, uint64_t head, uint64_t tail) {
  if (head - lastHead <= tail - lastHead) return RingFault::None;
  return static_cast<int64_t>(head - lastHead) < 0 ? RingFault::HeadBackwards
                                                   : RingFault::HeadPastTail;
}

// The consumer read tail while its own head is head and the last tail it accepted
// was lastTail: tail may only have moved forward, and at most capacity past head.
inline RingFault checkTail(uint64_t lastTail, uint64_t tail, uint64_t head, uint64_t capacity) {
  if (tail - lastTail <= head + capacity - lastTail) return RingFault::None;
  return static_cast<int64_t>(tail - lastTail) < 0 ? RingFault::TailBackwards
                                                   : RingFault::TailPastRoom;
}

// The elements in the ring as its published words say, for a quick look without
// holding either end (an empty ring needs no further work). head is read first: it
// never passes the tail read after it, so a ring seen empty was empty.
inline uint64_t publishedFill(const RingHeader& h) {
  const uint64_t head = h.head.load(std::memory_order_acquire);
  return h.tail.load(std::memory_order_acquire) - head;
}

// The data of a ring as its trusted side knows it: the shape it checked and the
// address the data has in this process. Index arithmetic and copies use only these,
// never the header's words.
class RingData {
 public:
  RingData() = default;
  RingData(uint8_t* data, const RingShape& shape)
      : data_(data),
        mask_(shape.capacity - 1),
        elementSize_(static_cast<size_t>(shape.elementSize)) {}

  uint8_t* data() const { return data_; }
  uint64_t capacity() const { return mask_ + 1; }
  size_t elementSize() const { return elementSize_; }
  // The element that a counter names, and how many follow it before the ring wraps.
  uint8_t* at(uint64_t counter) const { return data_ + (counter & mask_) * elementSize_; }
  size_t contiguous(uint64_t counter) const {
    return static_cast<size_t>(mask_ + 1 - (counter & mask_));
  }
  // Copies count elements (at most the capacity) between the ring at a counter and
  // outside memory, in at most two spans.
  void copyOut(uint64_t from, void* out, size_t count) const {
    const size_t first = count < contiguous(from) ? count : contiguous(from);
    std::memcpy(out, at(from), first * elementSize_);
    if (count > first)
      std::memcpy(static_cast<uint8_t*>(out) + first * elementSize_, data_,
                  (count - first) * elementSize_);
  }
  void copyIn(uint64_t to, const void* in, size_t count) const {
    const size_t first = count < contiguous(to) ? count : contiguous(to);
    std::memcpy(at(to), in, first * elementSize_);
    if (count > first)
      std::memcpy(data_, static_cast<const uint8_t*>(in) + first * elementSize_,
                  (count - first) * elementSize_);
  }

 private:
  uint8_t* data_ = nullptr;
  uint64_t mask_ = 0;
  size_t elementSize_ = 0;
};

// Taking turns at one end: one read-modify-write; false while another party
// holds it (try again later).
inline bool claimEnd(std::atomic<uint32_t>& end) {
  return (end.fetch_or(kEndBusy, std::memory_order_acquire) & kEndBusy) == 0;
}
// Gives the end back, after the index and any wish were stored.
inline void releaseEnd(std::atomic<uint32_t>& end) {
  end.store(0, std::memory_order_release);
}
// Takes a wish word that only the holders of one end touch (roomWanted,
// dataWanted): whether it was set.
inline bool takeWish(std::atomic<uint32_t>& wish) {
  if (wish.load(std::memory_order_relaxed) == 0) return false;
  wish.store(0, std::memory_order_relaxed);
  return true;
}

// The consumer's side: its own head, and the producer's tail as last accepted.
class RingConsumer {
 public:
  RingConsumer() = default;
  // start: the counter both indices hold as the consumer takes over its end (0
  // after placeRing or reshapeRing).
  RingConsumer(RingHeader* header, const RingData& data, uint64_t start = 0)
      : header_(header), data_(data), head_(start), tail_(start) {}

  const RingData& data() const { return data_; }
  uint64_t head() const { return head_; }
  uint64_t tail() const { return tail_; }
  uint64_t available() const { return tail_ - head_; }
  // Reads the producer's tail and accepts it if it keeps the rules.
  RingFault refresh() {
    const uint64_t tail = header_->tail.load(std::memory_order_acquire);
    const RingFault f = checkTail(tail_, tail, head_, data_.capacity());
    if (f == RingFault::None) tail_ = tail;
    return f;
  }
  // Gives the room of the oldest n available elements back to the producer.
  void consume(uint64_t n) {
    head_ += n;
    header_->head.store(head_, std::memory_order_release);
  }
  // Both ends back to 0, with both ends held or no one else using the ring.
  void reset() {
    head_ = tail_ = 0;
    header_->head.store(0, std::memory_order_release);
  }
  std::atomic<uint32_t>& end() const { return header_->consumerEnd; }
  // With this end held: whether the producer waits for room (then tell it of what
  // this turn freed); the wish is taken.
  bool takeRoomWanted() const { return takeWish(header_->roomWanted); }
  // The consumer waits for data: with the producer's end held (claimEnd on
  // peerEnd()), leaves the wish and reads tail again in the same turn.
  RingFault wantData() {
    header_->dataWanted.store(1, std::memory_order_relaxed);
    return refresh();
  }
  std::atomic<uint32_t>& peerEnd() const { return header_->producerEnd; }

 private:
  RingHeader* header_ = nullptr;
  RingData data_;
  uint64_t head_ = 0;
  uint64_t tail_ = 0;
};

// The producer's side: its own tail, and the consumer's head as last accepted.
class RingProducer {
 public:
  RingProducer() = default;
  RingProducer(RingHeader* header, const RingData& data, uint64_t start = 0)
      : header_(header), data_(data), head_(start), tail_(start) {}

  const RingData& data() const { return data_; }
  uint64_t head() const { return head_; }
  uint64_t tail() const { return tail_; }
  uint64_t room() const { return data_.capacity() - (tail_ - head_); }
  uint64_t queued() const { return tail_ - head_; }
  RingFault refresh() {
    const uint64_t head = header_->head.load(std::memory_order_acquire);
    const RingFault f = checkHead(head_, head, tail_);
    if (f == RingFault::None) head_ = head;
    return f;
  }
  // Hands the n elements written after tail to the consumer.
  void produce(uint64_t n) {
    tail_ += n;
    header_->tail.store(tail_, std::memory_order_release);
  }
  void reset() {
    head_ = tail_ = 0;
    header_->tail.store(0, std::memory_order_release);
  }
  std::atomic<uint32_t>& end() const { return header_->producerEnd; }
  bool takeDataWanted() const { return takeWish(header_->dataWanted); }
  // The producer waits for room: with the consumer's end held (claimEnd on
  // peerEnd()), leaves the wish and reads head again in the same turn.
  RingFault wantRoom() {
    header_->roomWanted.store(1, std::memory_order_relaxed);
    return refresh();
  }
  std::atomic<uint32_t>& peerEnd() const { return header_->consumerEnd; }

 private:
  RingHeader* header_ = nullptr;
  RingData data_;
  uint64_t head_ = 0;
  uint64_t tail_ = 0;
};

}  // namespace kavrel_ring
