#include "image.h"

#include <cstring>

#include "status.h"

namespace kavrel_sim {

Image::Image(std::shared_ptr<const Bitfile> bitfile) : bitfile_(std::move(bitfile)) {
  for (const RegisterDef& r : bitfile_->registers) values_.push_back(r.initial);
  for (const FifoDef& f : bitfile_->fifos) fifos_.push_back(std::make_unique<Fifo>(f));
  behaviours_ = makeBehaviours(*bitfile_);
}

Image::~Image() = default;

void Image::notify(ImageEvent event) {
  for (auto& b : behaviours_) b->onImageEvent(event, *this);
}

void Image::load() {
  notify(ImageEvent::Load);
}

bool Image::run(bool resetFirst) {
  bool wasRunning;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    wasRunning = running();
    if (resetFirst) {
      state_ = kSimImageIdle;
      restore(false);
    }
    state_ = kSimImageRunning;
  }
  if (resetFirst) notify(ImageEvent::Reset);
  if (!wasRunning || resetFirst) notify(ImageEvent::Run);
  return wasRunning;
}

void Image::abort() {
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (running()) state_ = kSimImageAborted;
    for (auto& f : fifos_) f->stop();
  }
  notify(ImageEvent::Abort);
}

void Image::reset() {
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    state_ = kSimImageIdle;
    restore(false);
  }
  notify(ImageEvent::Reset);
}

void Image::download() {
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    state_ = kSimImageIdle;
    restore(true);
  }
  notify(ImageEvent::Download);
}

void Image::unload() {
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    state_ = kSimImageIdle;
    for (auto& f : fifos_) f->stop();
  }
  notify(ImageEvent::Unload);
}

void Image::restore(bool reload) {
  for (auto& f : fifos_) f->reset(reload);
  {
    std::lock_guard<std::mutex> lock(registerMutex_);
    for (size_t i = 0; i < values_.size(); ++i) values_[i] = bitfile_->registers[i].initial;
  }
  std::lock_guard<std::mutex> lock(irqMutex_);
  asserted_ = 0;
}

size_t Image::checkRegister(uint32_t offset, ElementType type, size_t count, bool array,
                            bool write) const {
  auto it = bitfile_->registerByOffset.find(offset);
  if (it == bitfile_->registerByOffset.end()) fail(kSimStatusUnknownRegister);
  const RegisterDef& r = bitfile_->registers[it->second];
  if (r.type != type) fail(kSimStatusRegisterTypeMismatch);
  if (array ? count != r.length : r.length != 1) fail(kSimStatusRegisterLengthMismatch);
  if (write && r.indicator) fail(kSimStatusWriteToIndicator);
  return it->second;
}

void Image::readRegister(size_t reg, void* out) {
  const RegisterDef& r = bitfile_->registers[reg];
  std::lock_guard<std::mutex> lock(registerMutex_);
  std::vector<uint8_t>& v = values_[reg];
  std::memcpy(out, v.data(), v.size());
  if (r.indicator)
    for (auto& b : behaviours_) b->onIndicatorRead(reg, v.data(), v.size(), running());
}

void Image::writeRegister(size_t reg, const void* in) {
  const RegisterDef& r = bitfile_->registers[reg];
  std::vector<uint8_t> copy(static_cast<const uint8_t*>(in),
                            static_cast<const uint8_t*>(in) + r.byteSize());
  // Bool registers hold 0 or 1, whatever byte the host passed.
  if (r.type == ElementType::Bool)
    for (uint8_t& b : copy) b = b != 0;
  {
    std::lock_guard<std::mutex> lock(registerMutex_);
    values_[reg] = copy;
  }
  for (auto& b : behaviours_) b->onRegisterWritten(reg, copy.data(), copy.size(), *this);
}

void Image::setRegister(size_t reg, const void* bytes) {
  std::lock_guard<std::mutex> lock(registerMutex_);
  std::memcpy(values_[reg].data(), bytes, values_[reg].size());
}

size_t Image::fifoIndex(uint32_t number) const {
  auto it = bitfile_->fifoByNumber.find(number);
  if (it == bitfile_->fifoByNumber.end()) fail(kSimStatusUnknownFifo);
  return it->second;
}

void Image::fifoChanged(size_t index) {
  for (auto& b : behaviours_) b->onFifoChanged(index, *this);
}

size_t Image::pushElements(size_t fifo, const void* data, size_t count) {
  return fifos_[fifo]->targetToHost() ? fifos_[fifo]->push(data, count) : 0;
}

size_t Image::takeElements(size_t fifo, void* data, size_t count) {
  return fifos_[fifo]->targetToHost() ? 0 : fifos_[fifo]->take(data, count);
}

size_t Image::moveElements(size_t from, size_t to) {
  Fifo& a = *fifos_[from];
  Fifo& b = *fifos_[to];
  if (a.targetToHost() || !b.targetToHost() || a.def().elementSize != b.def().elementSize) return 0;
  return Fifo::move(a, b);
}

void Image::checkIrqs(uint32_t irqs) const {
  if (irqs & ~bitfile_->irqMask) fail(kSimStatusUnknownIrq);
}

void Image::raiseIrqs(uint32_t irqs) {
  irqs &= bitfile_->irqMask;
  if (irqs == 0) return;
  {
    std::lock_guard<std::mutex> lock(irqMutex_);
    asserted_ |= irqs;
  }
  irqRaised_.notify_all();
}

uint32_t Image::waitOnIrqs(uint32_t irqs, uint32_t timeout, bool* timedOut,
                           const std::atomic<bool>& cancel) {
  if (irqs == 0) fail(kSimStatusInvalidArgument);
  checkIrqs(irqs);
  const Deadline deadline(timeout);
  std::unique_lock<std::mutex> lock(irqMutex_);
  for (;;) {
    if (cancel.load()) fail(kSimStatusSessionClosed);
    if (asserted_ & irqs) {
      *timedOut = false;
      return asserted_ & irqs;
    }
    if (deadline.passed()) {
      *timedOut = true;
      return 0;
    }
    if (deadline.forever())
      irqRaised_.wait(lock);
    else
      irqRaised_.wait_until(lock, deadline.at());
  }
}

void Image::acknowledgeIrqs(uint32_t irqs) {
  checkIrqs(irqs);
  std::lock_guard<std::mutex> lock(irqMutex_);
  asserted_ &= ~irqs;
}

void Image::wakeAll() {
  for (auto& f : fifos_) f->wake();
  { std::lock_guard<std::mutex> lock(irqMutex_); }
  irqRaised_.notify_all();
}

}  // namespace kavrel_sim
