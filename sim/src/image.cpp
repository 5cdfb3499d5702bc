#include "image.h"

#include <cstring>

#include "status.h"

namespace kavrel_sim {

Image::Image(std::shared_ptr<const Bitfile> bitfile) : bitfile_(std::move(bitfile)) {
  for (const RegisterDef& r : bitfile_->registers) values_.push_back(r.initial);
  for (const FifoDef& f : bitfile_->fifos) fifos_.push_back(std::make_unique<Fifo>(f));
  for (const BehaviourDef& d : bitfile_->model)
    models_.push_back(std::make_unique<Model>(d, *this));
  for (auto& m : models_) advancesOnDemand_ = advancesOnDemand_ || m->takesPartInWaits();
}

namespace {

// Runs a model's callback that may fail the host's call. Its failure keeps the
// sentence the model gave (setFailureText), or gets its code's meaning.
template <typename Callback>
int32_t modelSays(Callback&& callback) {
  setLastErrorText("");
  const int32_t code = callback();
  if (code < 0) {
    std::string why = lastErrorText();
    if (why.empty()) fail(code);
    failWithText(code, std::move(why));
  }
  return code;
}

}  // namespace

bool Image::advanceModels() {
  bool advanced = false;
  for (auto& m : models_) {
    const int32_t code = modelSays([&] { return m->hostWaits(); });
    advanced = advanced || code == KAVREL_SIM_ADVANCED;
  }
  return advanced;
}

Image::~Image() {
  stopTicks();
}

void Image::notify(KavrelSimEvent event) {
  for (auto& m : models_) m->event(event);
}

void Image::startTicks() {
  if (!running() || sessionsGone_) return;
  for (auto& m : models_) m->startTick();
}

void Image::stopTicks() {
  for (auto& m : models_) m->stopTick();
}

void Image::load() {
  std::lock_guard<std::mutex> lock(stateMutex_);
  notify(kSimEventOpen);
}

bool Image::run(bool resetFirst) {
  std::lock_guard<std::mutex> lock(stateMutex_);
  const bool wasRunning = running();
  if (resetFirst) {
    stopTicks();
    state_ = kSimImageIdle;
    restore(false);
    notify(kSimEventReset);
  }
  state_ = kSimImageRunning;
  if (!wasRunning || resetFirst) notify(kSimEventRun);
  startTicks();
  return wasRunning;
}

void Image::abort() {
  std::lock_guard<std::mutex> lock(stateMutex_);
  stopTicks();
  if (running()) state_ = kSimImageAborted;
  for (auto& f : fifos_) f->stop();
  notify(kSimEventAbort);
}

void Image::reset() {
  std::lock_guard<std::mutex> lock(stateMutex_);
  stopTicks();
  state_ = kSimImageIdle;
  restore(false);
  notify(kSimEventReset);
}

void Image::download() {
  std::lock_guard<std::mutex> lock(stateMutex_);
  stopTicks();
  state_ = kSimImageIdle;
  restore(true);
  notify(kSimEventDownload);
}

void Image::unload() {
  std::lock_guard<std::mutex> lock(stateMutex_);
  stopTicks();
  state_ = kSimImageIdle;
  for (auto& f : fifos_) f->stop();
  notify(kSimEventClose);
}

void Image::sessionsGone() {
  std::lock_guard<std::mutex> lock(stateMutex_);
  sessionsGone_ = true;
  stopTicks();
}

void Image::sessionsBack() {
  std::lock_guard<std::mutex> lock(stateMutex_);
  sessionsGone_ = false;
  startTicks();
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
  // A model that holds the register itself answers the read, without the lock.
  for (auto& m : models_) {
    const int32_t code = modelSays([&] { return m->registerRead(r.offset, out, r.byteSize()); });
    if (code != KAVREL_SIM_PASS) return;
  }
  std::lock_guard<std::mutex> lock(registerMutex_);
  std::vector<uint8_t>& v = values_[reg];
  std::memcpy(out, v.data(), v.size());
  if (r.indicator)
    for (auto& m : models_) m->indicatorRead(r.offset, v.data(), v.size());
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
  for (auto& m : models_)
    modelSays([&] { return m->registerWrite(r.offset, copy.data(), copy.size()); });
  for (auto& m : models_) m->registerWritten(r.offset, copy.data(), copy.size());
}

void Image::peekRegister(size_t reg, void* out) {
  std::lock_guard<std::mutex> lock(registerMutex_);
  std::memcpy(out, values_[reg].data(), values_[reg].size());
}

void Image::setRegister(size_t reg, const void* bytes) {
  const RegisterDef& r = bitfile_->registers[reg];
  std::lock_guard<std::mutex> lock(registerMutex_);
  uint8_t* v = values_[reg].data();
  std::memcpy(v, bytes, values_[reg].size());
  if (r.type == ElementType::Bool)
    for (size_t i = 0; i < values_[reg].size(); ++i) v[i] = v[i] != 0;
}

KavrelSimRegisterInfo Image::registerInfo(const std::string& name) const {
  auto it = bitfile_->registerByName.find(name);
  if (it == bitfile_->registerByName.end()) fail(kSimStatusUnknownRegisterName);
  const RegisterDef& r = bitfile_->registers[it->second];
  return KavrelSimRegisterInfo{r.offset, static_cast<uint32_t>(r.type), r.indicator ? 1u : 0u,
                               r.length};
}

KavrelSimFifoInfo Image::fifoInfo(const std::string& name) const {
  auto it = bitfile_->fifoByName.find(name);
  if (it == bitfile_->fifoByName.end()) fail(kSimStatusUnknownFifoName);
  const FifoDef& f = bitfile_->fifos[it->second];
  return KavrelSimFifoInfo{
      f.number,
      f.composite ? uint32_t{KAVREL_SIM_ELEMENT_COMPOSITE} : static_cast<uint32_t>(f.type),
      f.targetToHost ? 1u : 0u, f.elementSize, static_cast<uint32_t>(fifos_[it->second]->depth())};
}

size_t Image::fifoIndex(uint32_t number) const {
  auto it = bitfile_->fifoByNumber.find(number);
  if (it == bitfile_->fifoByNumber.end()) fail(kSimStatusUnknownFifo);
  return it->second;
}

void Image::fifoChanged(size_t index) {
  Fifo& f = *fifos_[index];
  const size_t available = f.targetAvailable();
  const uint32_t number = f.def().number;
  if (f.targetToHost()) {
    for (auto& m : models_) m->fifoSpace(number, available);
  } else if (available != 0) {
    for (auto& m : models_) m->fifoData(number, available);
  }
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

void Image::checkIrqWait(uint32_t irqs) const {
  if (irqs == 0) fail(kSimStatusInvalidArgument);
  checkIrqs(irqs);
}

uint32_t Image::waitOnIrqs(uint32_t irqs, const Deadline& deadline, bool* timedOut,
                           const std::atomic<bool>& cancel) {
  checkIrqWait(irqs);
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
