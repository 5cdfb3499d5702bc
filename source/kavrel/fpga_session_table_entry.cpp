#include "kavrel/fpga_session_table_entry.h"

#include "errors/exception.h"

namespace trevo {

FpgaSessionTableEntry::FpgaSessionTableEntry() {
  oxerr::Status status = exclusive_.create();
  if (status == kStatusSuccess) status = state_.create();
  if (status == kStatusSuccess) status = drained_.create(false);
  if (status == kStatusSuccess) status = openGate_.create(true);
  if (status != kStatusSuccess) {
    destroyPrimitives();
    oxerr::raise(status);
  }
}

// The resource list goes first, then the wrapper; the members follow in reverse
// order of declaration: the events (open gate, drained), then the mutexes (state,
// exclusive).
FpgaSessionTableEntry::~FpgaSessionTableEntry() {
  resources_ = ResourceList();
  destroyWrapper();
}

void FpgaSessionTableEntry::destroyPrimitives() {
  openGate_.destroy();
  drained_.destroy();
  state_.destroy();
  exclusive_.destroy();
}

void FpgaSessionTableEntry::backOff() {
  {
    oxapal::MutexLock hold(state_);
    if (oxapal::atomicDecrement(useCount_) == 1) drained_.set();
  }
  openGate_.wait();
}

bool FpgaSessionTableEntry::enterSharedAsAfterAll(uint32_t handle) {
  const uint32_t owned = ownedGate(handle);
  for (;;) {
    const uint32_t gate = gate_.load(std::memory_order_seq_cst);
    if (gate == owned) return true;
    if ((gate & kGateClosing) == 0) {
      leaveShared();
      return false;
    }
    backOff();
    oxapal::atomicIncrement(useCount_);
  }
}

// The last shared user leaves while an exclusive user waits: the wake-up happens
// under the state mutex, so it cannot land after the exclusive user has finished
// and reset the event for the next one.
void FpgaSessionTableEntry::handBackLastUse() {
  oxapal::atomicIncrement(useCount_);
  oxapal::MutexLock hold(state_);
  if (oxapal::atomicDecrement(useCount_) == 1) drained_.set();
}

void FpgaSessionTableEntry::beginExclusive() {
  exclusive_.lock();
  openGate_.reset();
  gate_.fetch_or(kGateClosing, std::memory_order_seq_cst);
  if (oxapal::atomicDecrement(useCount_) == 1) {
    drained_.set();
  } else {
    drained_.wait();
  }
}

void FpgaSessionTableEntry::endExclusive() {
  {
    oxapal::MutexLock hold(state_);
    oxapal::atomicIncrement(useCount_);
    drained_.reset();
    gate_.fetch_and(~kGateClosing, std::memory_order_seq_cst);
    openGate_.set();
  }
  exclusive_.unlock();
}

// The closing flag beside the tag stays as it is: an exclusive user may hold a
// slot that is being freed or taken.
void FpgaSessionTableEntry::setTag(uint16_t tag) {
  const uint32_t word = tag != 0 ? ownedGate(tag) : 0;
  uint32_t gate = gate_.load(std::memory_order_relaxed);
  while (!gate_.compare_exchange_weak(gate, (gate & kGateClosing) | word, std::memory_order_acq_rel,
                                      std::memory_order_relaxed)) {
  }
}

void FpgaSessionTableEntry::install(IFpgaSession* session) {
  destroyWrapper();
  // The entry holds the object from here on, so that a rollback gives it up even
  // when its wrapper cannot be made. Calls find the session through the wrapper,
  // which is published last.
  session_.store(session, std::memory_order_release);
  wrapper_.store(makeVersionWrapper(session).release(), std::memory_order_release);
}

IFpgaSession* FpgaSessionTableEntry::takeSession() {
  return session_.exchange(nullptr, std::memory_order_acq_rel);
}

void FpgaSessionTableEntry::destroyWrapper() {
  delete wrapper_.exchange(nullptr, std::memory_order_acq_rel);
}

}  // namespace trevo
