#include "fifo.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "status.h"

using kavrel_ring::RingFault;

namespace kavrel_sim {

// The time limit runs from the first call, not from construction, and stays fixed after that.
std::chrono::steady_clock::time_point Deadline::at() const {
  if (!known_) {
    at_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(forever() ? 0 : timeoutMs_);
    known_ = true;
  }
  return at_;
}

ClockTime Deadline::virtualAt() const {
  if (!known_) {
    virtualAt_ =
        forever() ? kClockNever : clockAfter(clock_->now(), uint64_t{timeoutMs_} * 1000000);
    known_ = true;
  }
  return virtualAt_;
}

bool Deadline::passed() const {
  if (poll()) return true;
  if (forever()) return false;
  const bool first = !known_;
  if (clock_) {
    const ClockTime when = virtualAt();
    return !first && clock_->now() >= when;
  }
  const auto when = at();
  return !first && std::chrono::steady_clock::now() >= when;
}

void Deadline::sleep(std::unique_lock<std::mutex>& lock, std::condition_variable& cv) const {
  if (clock_) {
    if (clock_->sleep(lock, virtualAt()) == Clock::Woken::Blocked)
      failWithText(kSimStatusClockBlocked,
                   "target " + clock_->target() +
                       ": every thread that takes part in its virtual clock waits without a "
                       "deadline and nothing is due, so this wait could never end");
  } else if (forever()) {
    cv.wait(lock);
  } else {
    cv.wait_until(lock, at());
  }
}

namespace {

// Waiting for an end that a copy without the lock holds. That copy moves at most
// one ring and wakes no one when it is done, so the wait polls: it yields at
// first, then sleeps a little between looks.
void claimHeld(std::atomic<uint32_t>& end) {
  for (unsigned tries = 0; !kavrel_ring::claimEnd(end); ++tries) {
    if (tries < 64)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

}  // namespace

// The host end's turn on the locked way: taken under the FIFO's mutex (only a copy
// without the lock can hold it then) and given back before the call sleeps or
// returns.
class Fifo::HostTurn {
 public:
  explicit HostTurn(const Fifo& fifo) : fifo_(fifo) { take(); }
  HostTurn(const HostTurn&) = delete;
  HostTurn& operator=(const HostTurn&) = delete;
  ~HostTurn() {
    if (held_) give(false);
  }

  void take() {
    claimHeld(fifo_.hostEnd());
    held_ = true;
  }
  // madeRoom: this turn freed room in a target-to-host FIFO. Returns whether the
  // model waits for it (and takes that wish).
  bool give(bool madeRoom) {
    const bool tell = madeRoom && fifo_.def_.targetToHost && fifo_.consumer_.takeRoomWanted();
    held_ = false;
    kavrel_ring::releaseEnd(fifo_.hostEnd());
    return tell;
  }

 private:
  const Fifo& fifo_;
  bool held_ = false;
};

Fifo::Fifo(const FifoDef& def, Clock* virtualClock)
    : def_(def),
      clock_(virtualClock),
      headerBlock_(def.number, kSimFifoMemoryHeader, sizeof(kavrel_ring::RingHeader)),
      depth_(roundFifoDepth(def.depth)) {
  const kavrel_ring::RingShape shape{def_.elementSize, depth_};
  if (kavrel_ring::placeRing(headerBlock_.data(), shape, 0, &header_) != RingFault::None)
    fail(kSimStatusInternalError);
  // No data until the first start; nothing reads the ends before it.
  consumer_ = kavrel_ring::RingConsumer(header_, kavrel_ring::RingData());
  producer_ = kavrel_ring::RingProducer(header_, kavrel_ring::RingData());
}

void Fifo::failRing(RingFault fault) const {
  failWithText(kSimStatusInternalError, "FIFO " + def_.name +
                                            ": the ring's control words broke a rule (" +
                                            kavrel_ring::describe(fault) + ")");
}

void Fifo::refresh(kavrel_ring::RingConsumer& end) const {
  if (const RingFault f = end.refresh(); f != RingFault::None) failRing(f);
}

void Fifo::refresh(kavrel_ring::RingProducer& end) const {
  if (const RingFault f = end.refresh(); f != RingFault::None) failRing(f);
}

size_t Fifo::configure(size_t depth) {
  if (depth == 0 || depth > kMaxFifoDepth) fail(kSimStatusFifoInvalidDepth);
  const size_t rounded = roundFifoDepth(depth);
  if (ringBytesOf(depth, def_.elementSize) > kMaxFifoBytes) fail(kSimStatusFifoInvalidDepth);
  std::unique_lock<std::mutex> lock(mutex_);
  HostTurn turn(*this);
  if (started_) fail(kSimStatusFifoRunning);
  setDepthLocked(rounded);
  return depth_;
}

void Fifo::setDepthLocked(size_t depth) {
  if (depth == depth_) return;
  depth_ = depth;
  // A ring that the host may still point into stays; start() grows it if needed.
  if (exposed_) return;
  dataBlock_ = FifoBlock();
}

void Fifo::allocateLocked() {
  const size_t bytes = depth_ * def_.elementSize;
  if (dataBlock_.size() != bytes && !(exposed_ && dataBlock_.size() > bytes)) {
    FifoBlock fresh(def_.number, kSimFifoMemoryData, bytes);
    // A region handed out before a stop may still be in the host's hands: its ring
    // is kept for the life of the FIFO instead of being freed under it. Exposed
    // rings only ever grow, so what is kept adds up to less than the largest one.
    if (exposed_ && !dataBlock_.empty()) retired_.push_back(std::move(dataBlock_));
    dataBlock_ = std::move(fresh);
  }
  auto* data = static_cast<uint8_t*>(dataBlock_.data());
  const kavrel_ring::RingShape shape{def_.elementSize, depth_};
  const int64_t offset = static_cast<int64_t>(reinterpret_cast<uintptr_t>(data) -
                                              reinterpret_cast<uintptr_t>(header_));
  if (kavrel_ring::reshapeRing(*header_, shape, offset) != RingFault::None)
    fail(kSimStatusInternalError);
  const kavrel_ring::RingData view(data, shape);
  consumer_ = kavrel_ring::RingConsumer(header_, view);
  producer_ = kavrel_ring::RingProducer(header_, view);
}

bool Fifo::start(uint64_t* generation) {
  std::unique_lock<std::mutex> lock(mutex_);
  HostTurn turn(*this);
  if (generation) *generation = generation_;
  if (started_) return false;
  allocateLocked();
  acquired_ = 0;
  started_ = true;
  publishRunLocked();
  return true;
}

void Fifo::stopLocked() {
  started_ = false;
  consumer_.reset();
  producer_.reset();
  acquired_ = 0;
  ++generation_;
  publishRunLocked();
}

void Fifo::stop() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    HostTurn turn(*this);
    stopLocked();
  }
  wakeWaits(changed_, clock_);
}

void Fifo::reset(bool reload) {
  {
    // One step, so that no transfer starts the FIFO between the stop and the
    // change of depth.
    std::unique_lock<std::mutex> lock(mutex_);
    HostTurn turn(*this);
    stopLocked();
    if (reload) {
      pendingDepth_ = 0;
      setDepthLocked(roundFifoDepth(def_.depth));
    }
  }
  wakeWaits(changed_, clock_);
}

template <typename Ready>
bool Fifo::waitFor(std::unique_lock<std::mutex>& lock, HostTurn& turn, const Deadline& deadline,
                   uint64_t generation, const std::atomic<bool>& cancel, Ready ready) {
  for (;;) {
    if (cancel.load()) fail(kSimStatusSessionClosed);
    if (generation != generation_ || !started_) fail(kSimStatusFifoStopped);
    if (ready()) return true;
    if (deadline.passed()) return false;
    ++waiters_;
    struct Counted {
      uint32_t& n;
      ~Counted() { --n; }
    } counted{waiters_};
    // Other host threads may copy while this one sleeps.
    turn.give(false);
    deadline.sleep(lock, changed_);
    turn.take();
  }
}

void Fifo::copyIn(uint64_t position, const void* data, size_t count) {
  const kavrel_ring::RingData& ring = producer_.data();
  if (!def_.composite && def_.type == ElementType::Bool) {
    // Bool elements hold 0 or 1 whatever byte the host passed.
    const uint8_t* in = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < count; ++i) *ring.at(position + i) = in[i] != 0;
    return;
  }
  ring.copyIn(position, data, count);
}

template <typename Available, typename Move>
Transfer Fifo::copy(size_t count, const Deadline& deadline, uint64_t generation,
                    const std::atomic<bool>& cancel, Available available, Move move) {
  Transfer t;
  bool waited;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    HostTurn turn(*this);
    if (count > depth_) fail(kSimStatusFifoCountTooLarge);
    if (acquired_ != 0) fail(kSimStatusFifoRegionHeld);
    if (!waitFor(lock, turn, deadline, generation, cancel, [&] { return available() >= count; })) {
      t.timedOut = true;
      t.remaining = available();
      t.targetAvailable = targetAvailableBothHeld();
      return t;
    }
    if (acquired_ != 0) fail(kSimStatusFifoRegionHeld);
    move();
    t.moved = count;
    t.remaining = available();
    t.targetAvailable = targetAvailableBothHeld();
    // Data for the target is always told; room only when the model waits for it.
    t.tellTarget = turn.give(true) || !def_.targetToHost;
    waited = waiters_ != 0;
  }
  notifyIfWaited(waited);
  return t;
}

bool Fifo::tryRead(void* data, size_t count, uint64_t generation, Transfer& t) {
  std::atomic<uint32_t>& end = header_->consumerEnd;
  if (!kavrel_ring::claimEnd(end)) return false;
  // The turn orders these after every change of state, which holds it too.
  if (run_.load(std::memory_order_relaxed) != (generation << 1 | 1) || acquired_ != 0 ||
      count > depth_ || consumer_.refresh() != RingFault::None || consumer_.available() < count) {
    kavrel_ring::releaseEnd(end);
    return false;
  }
  consumer_.data().copyOut(consumer_.head(), data, count);
  consumer_.consume(count);
  t.moved = count;
  t.remaining = static_cast<size_t>(consumer_.available());
  t.targetAvailable = depth_ - t.remaining;
  t.tellTarget = consumer_.takeRoomWanted();
  kavrel_ring::releaseEnd(end);
  return true;
}

bool Fifo::tryWrite(const void* data, size_t count, uint64_t generation, Transfer& t) {
  std::atomic<uint32_t>& end = header_->producerEnd;
  if (!kavrel_ring::claimEnd(end)) return false;
  if (run_.load(std::memory_order_relaxed) != (generation << 1 | 1) || acquired_ != 0 ||
      count > depth_ || producer_.refresh() != RingFault::None || producer_.room() < count) {
    kavrel_ring::releaseEnd(end);
    return false;
  }
  copyIn(producer_.tail(), data, count);
  producer_.produce(count);
  t.moved = count;
  t.remaining = static_cast<size_t>(producer_.room());
  t.targetAvailable = static_cast<size_t>(producer_.queued());
  t.tellTarget = true;
  kavrel_ring::releaseEnd(end);
  return true;
}

Transfer Fifo::read(void* data, size_t count, const Deadline& deadline, uint64_t generation,
                    const std::atomic<bool>& cancel) {
  // One outcome, returned in place: tryRead's stores into it must not be read back
  // by a copy while the ring's bytes still wait to reach memory.
  Transfer t;
  if (cancel.load() || !tryRead(data, count, generation, t))
    t = copy(
        count, deadline, generation, cancel,
        [&] {
          refresh(consumer_);
          return readableHost();
        },
        [&] {
          consumer_.data().copyOut(consumer_.head(), data, count);
          consumer_.consume(count);
        });
  return t;
}

Transfer Fifo::write(const void* data, size_t count, const Deadline& deadline, uint64_t generation,
                     const std::atomic<bool>& cancel) {
  Transfer t;
  if (cancel.load() || !tryWrite(data, count, generation, t))
    t = copy(
        count, deadline, generation, cancel,
        [&] {
          refresh(producer_);
          return writableHost();
        },
        [&] {
          copyIn(producer_.tail(), data, count);
          producer_.produce(count);
        });
  return t;
}

Transfer Fifo::acquire(size_t count, const Deadline& deadline, uint64_t generation,
                       const std::atomic<bool>& cancel) {
  Transfer t;
  std::unique_lock<std::mutex> lock(mutex_);
  HostTurn turn(*this);
  if (count > depth_) fail(kSimStatusFifoCountTooLarge);
  const bool reading = def_.targetToHost;
  auto available = [&] {
    if (reading) {
      refresh(consumer_);
      return readableHost();
    }
    refresh(producer_);
    return writableHost();
  };
  if (!waitFor(lock, turn, deadline, generation, cancel, [&] { return available() >= count; })) {
    t.timedOut = true;
    t.remaining = available();
    return t;
  }
  const kavrel_ring::RingData& ring = reading ? consumer_.data() : producer_.data();
  const uint64_t start = (reading ? consumer_.head() : producer_.tail()) + acquired_;
  const size_t n = std::min(count, ring.contiguous(start));
  t.region = ring.at(start);
  exposed_ = true;
  acquired_ += n;
  t.moved = n;
  t.remaining = available();
  t.targetAvailable = targetAvailableBothHeld();
  return t;
}

Released Fifo::release(size_t count) {
  Released r;
  bool waited;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    HostTurn turn(*this);
    if (count > acquired_) fail(kSimStatusFifoReleaseTooMany);
    acquired_ -= count;
    if (def_.targetToHost)
      consumer_.consume(count);
    else
      producer_.produce(count);
    r.targetAvailable = targetAvailableBothHeld();
    r.tellTarget = turn.give(true) || (!def_.targetToHost && count != 0);
    waited = waiters_ != 0;
  }
  notifyIfWaited(waited);
  return r;
}

size_t Fifo::push(const void* data, size_t count) {
  size_t n;
  bool waited;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_) return 0;
    refresh(producer_);
    // A push that fills the ring, or cannot, leaves the model waiting for room.
    if (count != 0 && count >= producer_.room()) wantRoom();
    n = std::min(count, static_cast<size_t>(producer_.room()));
    copyIn(producer_.tail(), data, n);
    producer_.produce(n);
    waited = waiters_ != 0;
  }
  notifyIfWaited(n && waited);
  return n;
}

size_t Fifo::take(void* data, size_t count) {
  size_t n;
  bool waited;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_) return 0;
    refresh(consumer_);
    n = std::min(count, static_cast<size_t>(consumer_.available()));
    consumer_.data().copyOut(consumer_.head(), data, n);
    consumer_.consume(n);
    waited = waiters_ != 0;
  }
  notifyIfWaited(n && waited);
  return n;
}

size_t Fifo::move(Fifo& from, Fifo& to) {
  // Most moves are asked for when the host made room in `to` while `from` is
  // empty: that needs no lock. Whoever filled `from` published its tail before it
  // asks for a move itself, so its elements are either seen here or moved then.
  if (kavrel_ring::publishedFill(*from.header_) == 0) return 0;
  size_t total = 0;
  bool fromWaited, toWaited;
  {
    std::scoped_lock lock(from.mutex_, to.mutex_);
    if (!from.started_ || !to.started_) return 0;
    kavrel_ring::RingConsumer& in = from.consumer_;
    kavrel_ring::RingProducer& out = to.producer_;
    from.refresh(in);
    to.refresh(out);
    // A move that fills `to` leaves the model waiting for its room (see push).
    if (in.available() != 0 && in.available() >= out.room()) to.wantRoom();
    size_t n = static_cast<size_t>(std::min(in.available(), out.room()));
    const size_t size = from.def_.elementSize;
    uint64_t head = in.head(), tail = out.tail();
    // Each span ends where either ring wraps: at most three copies.
    while (n > 0) {
      const size_t span = std::min({n, in.data().contiguous(head), out.data().contiguous(tail)});
      std::memcpy(out.data().at(tail), in.data().at(head), span * size);
      head += span;
      tail += span;
      total += span;
      n -= span;
    }
    in.consume(total);
    out.produce(total);
    fromWaited = from.waiters_ != 0;
    toWaited = to.waiters_ != 0;
  }
  if (total) {
    from.notifyIfWaited(fromWaited);
    to.notifyIfWaited(toWaited);
  }
  return total;
}

size_t Fifo::targetAvailable() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!started_) return 0;
  if (def_.targetToHost) {
    refresh(producer_);
    return static_cast<size_t>(producer_.room());
  }
  refresh(consumer_);
  return static_cast<size_t>(consumer_.available());
}

size_t Fifo::targetAsks() {
  if (!def_.targetToHost) return targetAvailable();
  // A model that asks for room may decide to wait for more than there is.
  std::lock_guard<std::mutex> lock(mutex_);
  if (!started_) return 0;
  wantRoom();
  return static_cast<size_t>(producer_.room());
}

void Fifo::wantRoom() {
  // Under the mutex: the host end's holder can only be a copy without the lock.
  claimHeld(header_->consumerEnd);
  const RingFault fault = producer_.wantRoom();
  kavrel_ring::releaseEnd(header_->consumerEnd);
  if (fault != RingFault::None) failRing(fault);
}

size_t Fifo::hostAvailable() const {
  std::unique_lock<std::mutex> lock(mutex_);
  HostTurn turn(*this);
  if (def_.targetToHost) {
    refresh(consumer_);
    return readableHost();
  }
  refresh(producer_);
  return writableHost();
}

size_t Fifo::depth() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return depth_;
}

size_t Fifo::queued() const {
  std::unique_lock<std::mutex> lock(mutex_);
  HostTurn turn(*this);
  return queuedBothHeld() + (def_.targetToHost ? 0 : acquired_);
}

bool Fifo::started() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return started_;
}

void* Fifo::ringAddress() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (dataBlock_.empty()) return nullptr;
  exposed_ = true;
  return dataBlock_.data();
}

void Fifo::setPendingDepth(size_t depth) {
  if (depth == 0 || depth > kMaxFifoDepth || ringBytesOf(depth, def_.elementSize) > kMaxFifoBytes)
    fail(kSimStatusFifoPropertyOutOfRange);
  std::lock_guard<std::mutex> lock(mutex_);
  pendingDepth_ = depth;
}

size_t Fifo::pendingDepth() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pendingDepth_;
}

bool Fifo::commit() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (pendingDepth_ == 0) return false;
  HostTurn turn(*this);
  if (started_) fail(kSimStatusFifoRunning);
  // setPendingDepth checked the depth as configure does.
  setDepthLocked(roundFifoDepth(pendingDepth_));
  pendingDepth_ = 0;
  return true;
}

void Fifo::wake() {
  { std::lock_guard<std::mutex> lock(mutex_); }
  wakeWaits(changed_, clock_);
}

}  // namespace kavrel_sim
