// A simulated FPGA image loaded on a target: its state, registers, FIFOs,
// interrupts and model. Every session on the target shares it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bitfile.h"
#include "fifo.h"
#include "kavrel_sim/kavrel_sim.h"
#include "model.h"

namespace kavrel_sim {

// Indexes by 32-bit key (a FIFO number, a register offset), for the lookups that
// every call makes: keys below kDirectKeys are looked up by position in a table,
// larger ones in one sorted array, instead of a walk through a tree's nodes.
class IndexByKey {
 public:
  static constexpr size_t kNone = ~size_t{0};
  static constexpr uint32_t kDirectKeys = 4096;
  explicit IndexByKey(const std::map<uint32_t, size_t>& entries);
  size_t find(uint32_t key) const {
    if (key < direct_.size()) return direct_[key] == kEmpty ? kNone : direct_[key];
    return findSorted(key);
  }

 private:
  static constexpr uint32_t kEmpty = ~uint32_t{0};
  size_t findSorted(uint32_t key) const;

  std::vector<uint32_t> direct_;  // by key, up to the largest key below kDirectKeys
  std::vector<uint32_t> keys_;    // the other keys, ascending
  std::vector<size_t> indexes_;
};

class Image final {
 public:
  Image(std::shared_ptr<const Bitfile> bitfile, Clock& clock);
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  ~Image();

  const Bitfile& bitfile() const { return *bitfile_; }
  // The target's clock; virtualClock() is it when it is virtual, else NULL.
  Clock& clock() const { return clock_; }
  Clock* virtualClock() const { return clock_.isVirtual() ? &clock_ : nullptr; }

  // -- state: KavrelSimImageState ---------------------------------------------
  // Each change tells the models; the models' ticks run only while the image runs
  // and a session is open on it, and a change that stops them waits for them.
  uint32_t state() const { return state_.load(); }
  void load();
  // Returns whether the image was running before.
  bool run(bool resetFirst);
  void abort();
  void reset();
  void download();
  void unload();
  // The target's last session closed and left the image loaded (keep image), and
  // a session opened the kept image again.
  void sessionsGone();
  void sessionsBack();

  // -- registers --------------------------------------------------------------
  // The index of the register at offset after checking the access: element type,
  // count (scalar when array is false) and, for writes, that it is a control.
  size_t checkRegister(uint32_t offset, ElementType type, size_t count, bool array,
                       bool write) const;
  // The host's read and write: the models hear of them.
  void readRegister(size_t reg, void* out);
  void writeRegister(size_t reg, const void* in);
  // A model's read and write: no model hears of them.
  void peekRegister(size_t reg, void* out);
  void setRegister(size_t reg, const void* bytes);
  // The description of a register or FIFO by name (kSimStatusUnknownRegisterName,
  // kSimStatusUnknownFifoName).
  KavrelSimRegisterInfo registerInfo(const std::string& name) const;
  KavrelSimFifoInfo fifoInfo(const std::string& name) const;

  // -- FIFOs ------------------------------------------------------------------
  size_t fifoIndex(uint32_t number) const;
  Fifo& fifo(size_t index) { return *fifos_[index]; }
  // The bytes the FIFO rings may take together (the target's bound), and the
  // configure and the commit of a depth within it (kSimStatusFifoStorageTooLarge,
  // with a sentence, when the rings would take more).
  void boundFifoMemory(uint64_t bytes);
  size_t configureFifo(size_t index, size_t depth);
  void commitFifo(size_t index);
  // Tells the models that the host side of the FIFO changed: data arrived in a
  // host-to-target FIFO, or room in a target-to-host one.
  void fifoChanged(size_t index);
  // The same with the FIFO's targetAvailable() as the caller last saw it under
  // the FIFO's lock.
  void fifoChanged(size_t index, size_t available);

  // -- interrupts -------------------------------------------------------------
  uint32_t waitOnIrqs(uint32_t irqs, const Deadline& deadline, bool* timedOut,
                      const std::atomic<bool>& cancel);
  void acknowledgeIrqs(uint32_t irqs);
  // Checks the bits of a wait: one at least, and only declared ones.
  void checkIrqWait(uint32_t irqs) const;
  // Asserts the declared ones of irqs and wakes the waiting threads.
  void raiseIrqs(uint32_t irqs);

  // -- waits ------------------------------------------------------------------
  // Runs wait(deadline), a wait that gives up at the deadline and reports that in
  // its result's timedOut, so that models which advance on demand (hostWaits) run
  // while the host waits: polls, and while the poll finds nothing, lets them
  // advance and polls again until the deadline passes (once for a poll). When no
  // model advances, it waits as wait does. A model's failure fails the wait.
  //
  // On a virtual clock the waiting thread does not drive the models: it lets them
  // advance once, as the wait begins (a model's failure still ends the wait), and
  // then waits on the clock, whose time moves them through their timers. A model
  // that kept answering KAVREL_SIM_ADVANCED would otherwise hold the clock still
  // for ever.
  template <typename Wait>
  auto waitAdvancing(const Deadline& deadline, Wait wait) {
    if (!advancesOnDemand_) return wait(deadline);
    return waitAdvancingModels(deadline, wait);
  }
  // The way of waitAdvancing when a model advances on demand. Out of line: its
  // five calls of wait would otherwise keep the compiler from inlining the one
  // that nearly every transfer takes, and cost each of them a call.
  template <typename Wait>
  __attribute__((noinline)) auto waitAdvancingModels(const Deadline& deadline, Wait& wait) {
    if (deadline.onVirtualClock()) {
      auto first = wait(deadline.polling());
      if (!first.timedOut || !advanceModels()) return first.timedOut ? wait(deadline) : first;
      first = wait(deadline.polling());
      return first.timedOut && !deadline.poll() ? wait(deadline) : first;
    }
    const Deadline now = deadline.polling();
    auto result = wait(now);
    while (result.timedOut) {
      if (!advanceModels()) return wait(deadline);
      result = wait(now);
      if (deadline.passed()) break;
    }
    return result;
  }

  // Tells the models to pause or resume their waveform traces.
  void setWaveforms(bool on);

  // Wakes every call waiting in the image so that it looks at its cancel flag.
  void wakeAll();

  bool running() const { return state_.load() == kSimImageRunning; }

  // The cycle count a model that clocks a design gives (setCycleCount); false
  // while none has.
  void setCycleCount(uint64_t cycles) {
    cycles_.store(cycles, std::memory_order_relaxed);
    cyclesKnown_.store(true, std::memory_order_release);
  }
  bool cycleCount(uint64_t* cycles) const {
    if (!cyclesKnown_.load(std::memory_order_acquire)) return false;
    *cycles = cycles_.load(std::memory_order_relaxed);
    return true;
  }

 private:
  // Fails unless the rings fit the bound with FIFO index at depth (index past the
  // last FIFO: all at their present depths). fifoMemoryMutex_ is held.
  void requireFifoMemoryLocked(size_t index, size_t depth) const;

  void checkIrqs(uint32_t irqs) const;
  void restore(bool reload);  // registers, FIFOs and interrupts back to the start
  void notify(KavrelSimEvent event);
  void startTicks();
  void stopTicks();
  // Lets the models that take part in waits advance: false when none did.
  bool advanceModels();

  const std::shared_ptr<const Bitfile> bitfile_;
  Clock& clock_;
  const IndexByKey registerIndex_;
  const IndexByKey fifoIndex_;
  std::mutex stateMutex_;  // serialises state changes, with their events and ticks
  std::atomic<uint32_t> state_{kSimImageIdle};
  bool sessionsGone_ = false;

  // Scalar registers live in one word each, so that a control's read or write
  // takes no lock; arrays, and the reads of indicators that the models hear of,
  // go under registerMutex_.
  static bool scalar(const RegisterDef& r) { return r.length == 1; }
  static uint64_t wordOf(const void* bytes, size_t size);
  std::mutex registerMutex_;
  std::unique_ptr<std::atomic<uint64_t>[]> scalars_;
  std::vector<std::vector<uint8_t>> values_;  // arrays; empty for scalars

  std::vector<std::unique_ptr<Fifo>> fifos_;
  // Held while a depth is checked against the bound and set, so that two FIFOs
  // configured at once cannot pass the check together.
  std::mutex fifoMemoryMutex_;
  uint64_t fifoMemoryBound_ = KAVREL_SIM_MAX_FIFO_BYTES;

  std::mutex irqMutex_;
  std::condition_variable irqRaised_;
  uint32_t asserted_ = 0;

  // Last, so that the models go first: they may still reach the rest as they do.
  std::vector<std::unique_ptr<Model>> models_;
  std::atomic<uint64_t> cycles_{0};
  std::atomic<bool> cyclesKnown_{false};
  bool advancesOnDemand_ = false;  // a model takes part in the host's waits
  bool answersRegisters_ = false;  // a model answers the host's register accesses
};

}  // namespace kavrel_sim
