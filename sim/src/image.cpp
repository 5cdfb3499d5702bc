/*
 * Holds the state of a loaded image and passes what the host does on to its models. A register or
 * FIFO call first turns an offset or number into an index with checkRegister or fifoIndex; the
 * calls that take the index do not check it again. State changes run one at a time under
 * stateMutex_ and stop the models' ticks before they put registers and FIFOs back. Array
 * registers, interrupts and the FIFO memory bound have mutexes of their own.
 */
#include "image.h"

#include <algorithm>
#include <cstring>

#include "status.h"

namespace kavrel_sim {

// The map is walked in ascending key order, which keeps keys_ sorted for findSorted without a
// sort. Keys 2, 5 and 5000 give a direct_ of six entries, with kEmpty in slots 0, 1, 3 and 4, and
// one entry in keys_.
IndexByKey::IndexByKey(const std::map<uint32_t, size_t>& entries) {
  for (const auto& [key, index] : entries) {
    if (key < kDirectKeys) {
      if (direct_.size() <= key) direct_.resize(key + 1, kEmpty);
      direct_[key] = static_cast<uint32_t>(index);
    } else {
      keys_.push_back(key);
      indexes_.push_back(index);
    }
  }
}

// Also gets small keys past the end of direct_. None of these is in keys_, so the search stops at
// a larger key or at the end and the answer is kNone.
size_t IndexByKey::findSorted(uint32_t key) const {
  const auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
  if (it == keys_.end() || *it != key) return kNone;
  return indexes_[static_cast<size_t>(it - keys_.begin())];
}

Image::Image(std::shared_ptr<const Bitfile> bitfile, Clock& clock)
    : bitfile_(std::move(bitfile)),
      clock_(clock),
      registerIndex_(bitfile_->registerByOffset),
      fifoIndex_(bitfile_->fifoByNumber) {
  scalars_.reset(new std::atomic<uint64_t>[bitfile_->registers.size()]);
  for (size_t i = 0; i < bitfile_->registers.size(); ++i) {
    const RegisterDef& r = bitfile_->registers[i];
    values_.push_back(scalar(r) ? std::vector<uint8_t>() : r.initial);
    scalars_[i].store(scalar(r) ? wordOf(r.initial.data(), r.byteSize()) : 0,
                      std::memory_order_relaxed);
  }
  for (const FifoDef& f : bitfile_->fifos)
    fifos_.push_back(std::make_unique<Fifo>(f, virtualClock()));
  // A model's create callback can already call into this image through its port, so the registers
  // and FIFOs are in place before the first model is made.
  for (const BehaviourDef& d : bitfile_->model)
    models_.push_back(std::make_unique<Model>(d, *this, static_cast<uint32_t>(models_.size())));
  for (auto& m : models_) {
    advancesOnDemand_ = advancesOnDemand_ || m->takesPartInWaits();
    answersRegisters_ = answersRegisters_ || m->answersRegisters();
  }
}

void Image::boundFifoMemory(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(fifoMemoryMutex_);
  fifoMemoryBound_ = bytes;
  requireFifoMemoryLocked(fifos_.size(), 0);
}

void Image::requireFifoMemoryLocked(size_t index, size_t depth) const {
  uint64_t total = 0;
  // The FIFO being changed counts at its rounded new depth, the others at their present ones. Two
  // rings of 1024 elements of 8 bytes come to 16384 bytes.
  for (size_t i = 0; i < fifos_.size(); ++i)
    total += (i == index ? roundFifoDepth(depth) : fifos_[i]->depth()) *
             uint64_t{bitfile_->fifos[i].elementSize};
  if (total <= fifoMemoryBound_) return;
  const std::string what = index < fifos_.size() ? "a depth of " + std::to_string(depth) +
                                                       " for FIFO " + bitfile_->fifos[index].name
                                                 : "the bitfile's FIFO depths";
  failWithText(kSimStatusFifoStorageTooLarge,
               what + " would bring the target's FIFO rings to " + std::to_string(total) +
                   " bytes, beyond its bound of " + std::to_string(fifoMemoryBound_) +
                   " (max_fifo_bytes in the targets configuration)");
}

size_t Image::configureFifo(size_t index, size_t depth) {
  std::lock_guard<std::mutex> lock(fifoMemoryMutex_);
  if (depth != 0 && depth <= kMaxFifoDepth) requireFifoMemoryLocked(index, depth);
  return fifos_[index]->configure(depth);  // refuses a depth out of range itself
}

void Image::commitFifo(size_t index) {
  std::lock_guard<std::mutex> lock(fifoMemoryMutex_);
  const size_t pending = fifos_[index]->pendingDepth();
  // A pending depth is checked again here, since the bound or another FIFO's depth may have
  // changed after it was configured.
  if (pending != 0) requireFifoMemoryLocked(index, pending);
  fifos_[index]->commit();
}

namespace {

// Runs a model's callback that may fail the host's call. Its failure keeps the
// sentence the model gave (setFailureText), or gets its code's meaning.
template <typename Callback>
int32_t modelSays(Callback&& callback) {
  // Emptied first, so that a sentence left by an earlier failure is not taken for this callback's.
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
  // State changes call this with stateMutex_ held, and on a real clock it joins the tick threads,
  // so a tick that waited for that mutex would never finish.
  for (auto& m : models_) m->stopTick();
}

void Image::load() {
  std::lock_guard<std::mutex> lock(stateMutex_);
  notify(kSimEventOpen);
}

// Without a reset, a run of a running image sends no event, and startTicks leaves alone the ticks
// that already run. state_ is set before the run event goes out, so a model that asks running()
// from it gets 1.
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

void Image::setWaveforms(bool on) {
  std::lock_guard<std::mutex> lock(stateMutex_);
  notify(on ? kSimEventWaveformsOn : kSimEventWaveformsOff);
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
  // state_ stays as it was: a running image still counts as running with its ticks stopped, which
  // is what lets sessionsBack start them again.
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
    // Scalars are stored under the lock too. Otherwise an indicator read that had loaded the old
    // word could store it back over the initial value.
    std::lock_guard<std::mutex> lock(registerMutex_);
    for (size_t i = 0; i < values_.size(); ++i) {
      const RegisterDef& r = bitfile_->registers[i];
      if (scalar(r))
        scalars_[i].store(wordOf(r.initial.data(), r.byteSize()), std::memory_order_release);
      else
        values_[i] = r.initial;
    }
  }
  std::lock_guard<std::mutex> lock(irqMutex_);
  asserted_ = 0;
}

// An array access must cover the whole register: for a length of 8, a count of 8 passes, while 7
// or a scalar access fails. An array access with a count of 1 is accepted for a scalar register.
size_t Image::checkRegister(uint32_t offset, ElementType type, size_t count, bool array,
                            bool write) const {
  const size_t index = registerIndex_.find(offset);
  if (index == IndexByKey::kNone) fail(kSimStatusUnknownRegister);
  const RegisterDef& r = bitfile_->registers[index];
  if (r.type != type) fail(kSimStatusRegisterTypeMismatch);
  if (array ? count != r.length : r.length != 1) fail(kSimStatusRegisterLengthMismatch);
  if (write && r.indicator) fail(kSimStatusWriteToIndicator);
  return index;
}

// The bytes fill the front of a zeroed word, and the reads copy the same number back from the
// front, so the result does not depend on byte order. size must not exceed the 8 bytes of the
// word.
uint64_t Image::wordOf(const void* bytes, size_t size) {
  uint64_t word = 0;
  std::memcpy(&word, bytes, size);
  return word;
}

void Image::readRegister(size_t reg, void* out) {
  const RegisterDef& r = bitfile_->registers[reg];
  const size_t size = r.byteSize();
  // A model that holds the register itself answers the read, without the lock.
  if (answersRegisters_) {
    for (auto& m : models_) {
      // The first model that does not pass settles the read, and the models after it are not
      // asked.
      const int32_t code = modelSays([&] { return m->registerRead(r.offset, out, size); });
      if (code != KAVREL_SIM_PASS) return;
    }
  }
  if (scalar(r) && !r.indicator) {
    // No model hears of a control's read: one load, no lock.
    const uint64_t word = scalars_[reg].load(std::memory_order_acquire);
    std::memcpy(out, &word, size);
    return;
  }
  std::lock_guard<std::mutex> lock(registerMutex_);
  if (scalar(r)) {
    // The models may change the value as they hear of the read (a counter
    // counts it): the host gets the value from before.
    uint64_t word = scalars_[reg].load(std::memory_order_acquire);
    std::memcpy(out, &word, size);
    // The models get the same word in turn, each with the changes of those before it. They run
    // with registerMutex_ held, so a model must change the value through this pointer: setRegister
    // would lock the mutex again.
    for (auto& m : models_) m->indicatorRead(r.offset, &word, size);
    scalars_[reg].store(word, std::memory_order_release);
    return;
  }
  std::vector<uint8_t>& v = values_[reg];
  std::memcpy(out, v.data(), size);
  if (r.indicator)
    for (auto& m : models_) m->indicatorRead(r.offset, v.data(), size);
}

void Image::writeRegister(size_t reg, const void* in) {
  const RegisterDef& r = bitfile_->registers[reg];
  const size_t size = r.byteSize();
  // The models hear of the value as stored; scalars need no allocation for it.
  uint64_t word = 0;
  std::vector<uint8_t> array;
  uint8_t* copy = reinterpret_cast<uint8_t*>(&word);
  if (!scalar(r)) {
    array.resize(size);
    copy = array.data();
  }
  std::memcpy(copy, in, size);
  // Bool registers hold 0 or 1, whatever byte the host passed.
  if (r.type == ElementType::Bool)
    for (size_t i = 0; i < size; ++i) copy[i] = copy[i] != 0;
  if (scalar(r)) {
    scalars_[reg].store(word, std::memory_order_release);
  } else {
    std::lock_guard<std::mutex> lock(registerMutex_);
    std::memcpy(values_[reg].data(), copy, size);
  }
  // registerMutex_ is free by now, so a model may set registers from these callbacks. A failure of
  // registerWrite ends the call before any model gets registerWritten, with the value already
  // stored.
  if (answersRegisters_)
    for (auto& m : models_) modelSays([&] { return m->registerWrite(r.offset, copy, size); });
  for (auto& m : models_) m->registerWritten(r.offset, copy, size);
}

void Image::peekRegister(size_t reg, void* out) {
  const RegisterDef& r = bitfile_->registers[reg];
  if (scalar(r)) {
    const uint64_t word = scalars_[reg].load(std::memory_order_acquire);
    std::memcpy(out, &word, r.byteSize());
    return;
  }
  std::lock_guard<std::mutex> lock(registerMutex_);
  std::memcpy(out, values_[reg].data(), values_[reg].size());
}

void Image::setRegister(size_t reg, const void* bytes) {
  const RegisterDef& r = bitfile_->registers[reg];
  const size_t size = r.byteSize();
  // Taken for scalars as well, unlike in writeRegister: a store between the load and the store of
  // an indicator read would be lost when the read puts its own word back.
  std::lock_guard<std::mutex> lock(registerMutex_);
  uint64_t word = 0;
  uint8_t* v = scalar(r) ? reinterpret_cast<uint8_t*>(&word) : values_[reg].data();
  std::memcpy(v, bytes, size);
  if (r.type == ElementType::Bool)
    for (size_t i = 0; i < size; ++i) v[i] = v[i] != 0;
  if (scalar(r)) scalars_[reg].store(word, std::memory_order_release);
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
  const size_t index = fifoIndex_.find(number);
  if (index == IndexByKey::kNone) fail(kSimStatusUnknownFifo);
  return index;
}

void Image::fifoChanged(size_t index) {
  fifoChanged(index, fifos_[index]->targetAvailable());
}

void Image::fifoChanged(size_t index, size_t available) {
  const Fifo& f = *fifos_[index];
  const uint32_t number = f.def().number;
  // Room is reported even when it is 0, but data only when there is some.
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
    // Setting the bits under the mutex keeps them from slipping in between a waiter's test and its
    // sleep, where the wake would be missed.
    std::lock_guard<std::mutex> lock(irqMutex_);
    asserted_ |= irqs;
  }
  wakeWaits(irqRaised_, virtualClock());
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
    // Tested before the deadline, so a poll whose deadline has already passed still gets bits that
    // are up. With 6 asserted and 3 asked for, the answer is 2. The bits stay asserted until
    // acknowledgeIrqs clears them.
    if (asserted_ & irqs) {
      *timedOut = false;
      return asserted_ & irqs;
    }
    if (deadline.passed()) {
      *timedOut = true;
      return 0;
    }
    deadline.sleep(lock, irqRaised_);
  }
}

void Image::acknowledgeIrqs(uint32_t irqs) {
  checkIrqs(irqs);
  std::lock_guard<std::mutex> lock(irqMutex_);
  asserted_ &= ~irqs;
}

// The caller sets the cancel flag first. A thread in waitOnIrqs holds irqMutex_ from its look at
// the flag until it sleeps, so taking the mutex once before the wake makes sure that it either
// sees the flag or is woken.
void Image::wakeAll() {
  for (auto& f : fifos_) f->wake();
  { std::lock_guard<std::mutex> lock(irqMutex_); }
  wakeWaits(irqRaised_, virtualClock());
}

}  // namespace kavrel_sim
