#include "fifo.h"

#include <algorithm>
#include <cstring>

#include "status.h"

namespace kavrel_sim {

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

Fifo::Fifo(const FifoDef& def, Clock* virtualClock)
    : def_(def), clock_(virtualClock), depth_(roundFifoDepth(def.depth)) {}

size_t Fifo::configure(size_t depth) {
  if (depth == 0 || depth > kMaxFifoDepth) fail(kSimStatusFifoInvalidDepth);
  const size_t rounded = roundFifoDepth(depth);
  if (ringBytesOf(depth, def_.elementSize) > kMaxFifoBytes) fail(kSimStatusFifoInvalidDepth);
  std::lock_guard<std::mutex> lock(mutex_);
  if (started_) fail(kSimStatusFifoRunning);
  setDepthLocked(rounded);
  return depth_;
}

void Fifo::setDepthLocked(size_t depth) {
  if (depth == depth_) return;
  depth_ = depth;
  // A ring that the host may still point into stays; start() grows it if needed.
  if (exposed_) return;
  ring_.clear();
  ring_.shrink_to_fit();
}

void Fifo::allocateLocked() {
  const size_t bytes = depth_ * def_.elementSize;
  if (ring_.size() == bytes || (exposed_ && ring_.size() > bytes)) return;
  // A region handed out before a stop may still be in the host's hands: its ring
  // is kept for the life of the FIFO instead of being freed under it. Exposed
  // rings only ever grow, so what is kept adds up to less than the largest one.
  if (exposed_ && !ring_.empty()) retired_.push_back(std::move(ring_));
  ring_.assign(bytes, 0);
}

bool Fifo::start(uint64_t* generation) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (generation) *generation = generation_;
  if (started_) return false;
  allocateLocked();
  head_ = tail_ = acquired_ = 0;
  started_ = true;
  publishRunLocked();
  publishQueuedLocked();
  return true;
}

void Fifo::stopLocked() {
  started_ = false;
  head_ = tail_ = acquired_ = 0;
  ++generation_;
  publishRunLocked();
  publishQueuedLocked();
}

void Fifo::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopLocked();
  }
  wakeWaits(changed_, clock_);
}

void Fifo::reset(bool reload) {
  {
    // One step, so that no transfer starts the FIFO between the stop and the
    // change of depth.
    std::lock_guard<std::mutex> lock(mutex_);
    stopLocked();
    if (reload) {
      pendingDepth_ = 0;
      setDepthLocked(roundFifoDepth(def_.depth));
    }
  }
  wakeWaits(changed_, clock_);
}

void Fifo::checkCount(size_t count) const {
  if (count > depth_) fail(kSimStatusFifoCountTooLarge);
}

template <typename Ready>
bool Fifo::waitFor(std::unique_lock<std::mutex>& lock, const Deadline& deadline,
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
    deadline.sleep(lock, changed_);
  }
}

void Fifo::copyOut(size_t position, void* data, size_t count) {
  const size_t first = std::min(count, depth_ - mask(position));
  const size_t size = def_.elementSize;
  std::memcpy(data, at(position), first * size);
  if (count > first)
    std::memcpy(static_cast<uint8_t*>(data) + first * size, ring_.data(), (count - first) * size);
}

void Fifo::copyIn(size_t position, const void* data, size_t count) {
  const size_t first = std::min(count, depth_ - mask(position));
  const size_t size = def_.elementSize;
  if (!def_.composite && def_.type == ElementType::Bool) {
    // Bool elements hold 0 or 1 whatever byte the host passed.
    const uint8_t* in = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < count; ++i) *at(position + i) = in[i] != 0;
    return;
  }
  std::memcpy(at(position), data, first * size);
  if (count > first)
    std::memcpy(ring_.data(), static_cast<const uint8_t*>(data) + first * size,
                (count - first) * size);
}

template <typename Available, typename Move>
Transfer Fifo::copy(size_t count, const Deadline& deadline, uint64_t generation,
                    const std::atomic<bool>& cancel, Available available, Move move) {
  Transfer t;
  bool waited;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    checkCount(count);
    if (acquired_ != 0) fail(kSimStatusFifoRegionHeld);
    if (!waitFor(lock, deadline, generation, cancel, [&] { return available() >= count; })) {
      t.timedOut = true;
      t.remaining = available();
      t.targetAvailable = targetAvailableLocked();
      return t;
    }
    if (acquired_ != 0) fail(kSimStatusFifoRegionHeld);
    move();
    publishQueuedLocked();
    t.moved = count;
    t.remaining = available();
    t.targetAvailable = targetAvailableLocked();
    waited = waiters_ != 0;
  }
  notifyIfWaited(waited);
  return t;
}

Transfer Fifo::read(void* data, size_t count, const Deadline& deadline, uint64_t generation,
                    const std::atomic<bool>& cancel) {
  return copy(
      count, deadline, generation, cancel, [&] { return readableLocked(); },
      [&] {
        copyOut(head_, data, count);
        head_ += count;
      });
}

Transfer Fifo::write(const void* data, size_t count, const Deadline& deadline, uint64_t generation,
                     const std::atomic<bool>& cancel) {
  return copy(
      count, deadline, generation, cancel, [&] { return writableLocked(); },
      [&] {
        copyIn(tail_, data, count);
        tail_ += count;
      });
}

Transfer Fifo::acquire(size_t count, const Deadline& deadline, uint64_t generation,
                       const std::atomic<bool>& cancel) {
  Transfer t;
  std::unique_lock<std::mutex> lock(mutex_);
  checkCount(count);
  const bool reading = def_.targetToHost;
  auto available = [&] { return reading ? readableLocked() : writableLocked(); };
  if (!waitFor(lock, deadline, generation, cancel, [&] { return available() >= count; })) {
    t.timedOut = true;
    t.remaining = available();
    return t;
  }
  const size_t start = (reading ? head_ : tail_) + acquired_;
  const size_t n = std::min(count, depth_ - mask(start));
  t.region = at(start);
  exposed_ = true;
  acquired_ += n;
  t.moved = n;
  t.remaining = available();
  t.targetAvailable = targetAvailableLocked();
  return t;
}

size_t Fifo::release(size_t count) {
  size_t available;
  bool waited;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count > acquired_) fail(kSimStatusFifoReleaseTooMany);
    acquired_ -= count;
    if (def_.targetToHost)
      head_ += count;
    else
      tail_ += count;
    publishQueuedLocked();
    available = targetAvailableLocked();
    waited = waiters_ != 0;
  }
  notifyIfWaited(waited);
  return available;
}

size_t Fifo::push(const void* data, size_t count) {
  size_t n;
  bool waited;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_) return 0;
    n = std::min(count, depth_ - (tail_ - head_));
    copyIn(tail_, data, n);
    tail_ += n;
    publishQueuedLocked();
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
    n = std::min(count, tail_ - head_);
    copyOut(head_, data, n);
    head_ += n;
    publishQueuedLocked();
    waited = waiters_ != 0;
  }
  notifyIfWaited(n && waited);
  return n;
}

size_t Fifo::move(Fifo& from, Fifo& to) {
  // Most moves are asked for when the host made room in `to` while `from` is
  // empty: that needs no lock. Whoever filled `from` published it under its
  // lock and then moves holding both locks, so the elements are either seen here
  // or moved by that move.
  if (from.queuedHint_.load(std::memory_order_acquire) == 0) return 0;
  size_t total = 0;
  bool fromWaited, toWaited;
  {
    std::scoped_lock lock(from.mutex_, to.mutex_);
    if (!from.started_ || !to.started_) return 0;
    size_t n = std::min(from.tail_ - from.head_, to.depth_ - (to.tail_ - to.head_));
    const size_t size = from.def_.elementSize;
    // Each span ends where either ring wraps: at most three copies.
    while (n > 0) {
      const size_t span =
          std::min({n, from.depth_ - from.mask(from.head_), to.depth_ - to.mask(to.tail_)});
      std::memcpy(to.at(to.tail_), from.at(from.head_), span * size);
      from.head_ += span;
      to.tail_ += span;
      total += span;
      n -= span;
    }
    from.publishQueuedLocked();
    to.publishQueuedLocked();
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
  return targetAvailableLocked();
}

size_t Fifo::hostAvailable() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return def_.targetToHost ? readableLocked() : writableLocked();
}

size_t Fifo::depth() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return depth_;
}

size_t Fifo::queued() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tail_ - head_ + (def_.targetToHost ? 0 : acquired_);
}

bool Fifo::started() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return started_;
}

void* Fifo::ringAddress() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ring_.empty()) return nullptr;
  exposed_ = true;
  return ring_.data();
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
  std::lock_guard<std::mutex> lock(mutex_);
  if (pendingDepth_ == 0) return false;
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
