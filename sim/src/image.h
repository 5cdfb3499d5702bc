// A simulated FPGA image loaded on a target: its state, registers, FIFOs,
// interrupts and model. Every session on the target shares it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "bitfile.h"
#include "fifo.h"
#include "kavrel_sim/kavrel_sim.h"
#include "model.h"

namespace kavrel_sim {

class Image final : public ImagePort {
 public:
  explicit Image(std::shared_ptr<const Bitfile> bitfile);
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  ~Image();

  const Bitfile& bitfile() const { return *bitfile_; }

  // -- state: KavrelSimImageState ---------------------------------------------
  uint32_t state() const { return state_.load(); }
  void load();
  // Returns whether the image was running before.
  bool run(bool resetFirst);
  void abort();
  void reset();
  void download();
  void unload();

  // -- registers --------------------------------------------------------------
  // The index of the register at offset after checking the access: element type,
  // count (scalar when array is false) and, for writes, that it is a control.
  size_t checkRegister(uint32_t offset, ElementType type, size_t count, bool array,
                       bool write) const;
  void readRegister(size_t reg, void* out);
  void writeRegister(size_t reg, const void* in);

  // -- FIFOs ------------------------------------------------------------------
  size_t fifoIndex(uint32_t number) const;
  Fifo& fifo(size_t index) { return *fifos_[index]; }
  // Tells the model that the host side of the FIFO changed.
  void fifoChanged(size_t index);

  // -- interrupts -------------------------------------------------------------
  uint32_t waitOnIrqs(uint32_t irqs, uint32_t timeout, bool* timedOut,
                      const std::atomic<bool>& cancel);
  void acknowledgeIrqs(uint32_t irqs);

  // Wakes every call waiting in the image so that it looks at its cancel flag.
  void wakeAll();

  // -- ImagePort ----------------------------------------------------------------
  bool running() const override { return state_.load() == kSimImageRunning; }
  void setRegister(size_t reg, const void* bytes) override;
  size_t pushElements(size_t fifo, const void* data, size_t count) override;
  size_t takeElements(size_t fifo, void* data, size_t count) override;
  size_t moveElements(size_t from, size_t to) override;
  void raiseIrqs(uint32_t irqs) override;

 private:
  void checkIrqs(uint32_t irqs) const;
  void restore(bool reload);  // registers, FIFOs and interrupts back to the start
  void notify(ImageEvent event);

  const std::shared_ptr<const Bitfile> bitfile_;
  std::mutex stateMutex_;  // serialises state changes
  std::atomic<uint32_t> state_{kSimImageIdle};

  std::mutex registerMutex_;
  std::vector<std::vector<uint8_t>> values_;

  std::vector<std::unique_ptr<Fifo>> fifos_;

  std::mutex irqMutex_;
  std::condition_variable irqRaised_;
  uint32_t asserted_ = 0;

  std::vector<std::unique_ptr<Behaviour>> behaviours_;
};

}  // namespace kavrel_sim
