// A simulated FPGA image loaded on a target: its state, registers, FIFOs,
// interrupts and model. Every session on the target shares it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bitfile.h"
#include "fifo.h"
#include "kavrel_sim/kavrel_sim.h"
#include "model.h"

namespace kavrel_sim {

class Image final {
 public:
  explicit Image(std::shared_ptr<const Bitfile> bitfile);
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  ~Image();

  const Bitfile& bitfile() const { return *bitfile_; }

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
  // Tells the models that the host side of the FIFO changed: data arrived in a
  // host-to-target FIFO, or room in a target-to-host one.
  void fifoChanged(size_t index);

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
  template <typename Wait>
  auto waitAdvancing(const Deadline& deadline, Wait wait) {
    if (!advancesOnDemand_) return wait(deadline);
    const Deadline now(0);
    auto result = wait(now);
    while (result.timedOut) {
      if (!advanceModels()) return wait(deadline);
      result = wait(now);
      if (deadline.passed()) break;
    }
    return result;
  }

  // Wakes every call waiting in the image so that it looks at its cancel flag.
  void wakeAll();

  bool running() const { return state_.load() == kSimImageRunning; }

 private:
  void checkIrqs(uint32_t irqs) const;
  void restore(bool reload);  // registers, FIFOs and interrupts back to the start
  void notify(KavrelSimEvent event);
  void startTicks();
  void stopTicks();
  // Lets the models that take part in waits advance: false when none did.
  bool advanceModels();

  const std::shared_ptr<const Bitfile> bitfile_;
  std::mutex stateMutex_;  // serialises state changes, with their events and ticks
  std::atomic<uint32_t> state_{kSimImageIdle};
  bool sessionsGone_ = false;

  std::mutex registerMutex_;
  std::vector<std::vector<uint8_t>> values_;

  std::vector<std::unique_ptr<Fifo>> fifos_;

  std::mutex irqMutex_;
  std::condition_variable irqRaised_;
  uint32_t asserted_ = 0;

  // Last, so that the models go first: they may still reach the rest as they do.
  std::vector<std::unique_ptr<Model>> models_;
  bool advancesOnDemand_ = false;  // a model takes part in the host's waits
};

}  // namespace kavrel_sim
