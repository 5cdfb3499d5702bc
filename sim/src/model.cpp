#include "model.h"

#include <algorithm>
#include <cstring>

namespace kavrel_sim {

void Behaviour::onImageEvent(ImageEvent, ImagePort&) {}
void Behaviour::onRegisterWritten(size_t, const uint8_t*, size_t, ImagePort&) {}
void Behaviour::onIndicatorRead(size_t, uint8_t*, size_t, bool) {}
void Behaviour::onFifoChanged(size_t, ImagePort&) {}

namespace {

// Every element written to one host-to-target FIFO comes back, in order, from one
// target-to-host FIFO, as far as the latter has room, while the image runs.
class Loopback final : public Behaviour {
 public:
  Loopback(size_t from, size_t to) : from_(from), to_(to) {}

  void onImageEvent(ImageEvent event, ImagePort& port) override {
    if (event == ImageEvent::Run) pump(port);
  }
  void onFifoChanged(size_t fifo, ImagePort& port) override {
    if (fifo == from_ || fifo == to_) pump(port);
  }

 private:
  void pump(ImagePort& port) {
    if (port.running()) port.moveElements(from_, to_);
  }
  size_t from_;
  size_t to_;
};

// An integer indicator that counts its own reads while the image runs: each read
// returns the value and then adds step (wrapping at the type's width).
class Counter final : public Behaviour {
 public:
  Counter(size_t reg, int64_t step) : reg_(reg), step_(step) {}

  void onIndicatorRead(size_t reg, uint8_t* bytes, size_t size, bool running) override {
    if (reg != reg_ || !running) return;
    uint64_t value = 0;
    std::memcpy(&value, bytes, size);  // little-endian: the low bytes of the value
    value += static_cast<uint64_t>(step_);
    std::memcpy(bytes, &value, size);
  }

 private:
  size_t reg_;
  int64_t step_;
};

// Writing a non-zero value to a control raises an interrupt while the image runs.
class IrqOnWrite final : public Behaviour {
 public:
  IrqOnWrite(size_t reg, uint32_t irq) : reg_(reg), irq_(irq) {}

  void onRegisterWritten(size_t reg, const uint8_t* bytes, size_t size, ImagePort& port) override {
    if (reg != reg_ || !port.running()) return;
    if (std::any_of(bytes, bytes + size, [](uint8_t b) { return b != 0; }))
      port.raiseIrqs(uint32_t{1} << irq_);
  }

 private:
  size_t reg_;
  uint32_t irq_;
};

}  // namespace

std::vector<std::unique_ptr<Behaviour>> makeBehaviours(const Bitfile& bitfile) {
  std::vector<std::unique_ptr<Behaviour>> out;
  for (const BehaviourDef& d : bitfile.model) {
    switch (d.kind) {
      case BehaviourDef::Kind::Loopback:
        out.push_back(std::make_unique<Loopback>(d.from, d.to));
        break;
      case BehaviourDef::Kind::Counter:
        out.push_back(std::make_unique<Counter>(d.from, d.step));
        break;
      case BehaviourDef::Kind::IrqOnWrite:
        out.push_back(std::make_unique<IrqOnWrite>(d.from, d.irq));
        break;
    }
  }
  return out;
}

}  // namespace kavrel_sim
