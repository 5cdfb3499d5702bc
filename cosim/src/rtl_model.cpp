#include "rtl_model.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "signal_access.h"

namespace kavrel_cosim {
namespace {

// FIFOs and interrupts are served every so many cycles: often enough that no
// stream buffer runs dry at one element per cycle (a quarter of the smallest
// buffer), and that a ring is visited at least twice while the design could fill
// or drain it; but rarely enough that the visits cost little against the cycles
// between them.
constexpr uint32_t kServeCycles = StreamBuffer::kMostElements / 4;
constexpr uint32_t kFewestServeCycles = StreamBuffer::kFewestElements / 4;
// Free-running: waiting host threads look again after about this many cycles, or
// a quarter of the smallest ring if that is less, so that rings of a few thousand
// elements neither run dry nor stay full for long.
constexpr uint64_t kWakeCycles = 4096;
// A host thread whose register access another thread carries out looks again
// this often, in case that thread stopped clocking (a tick thread that ended).
constexpr auto kAccessWait = std::chrono::microseconds(500);
constexpr uint64_t kNoLimit = ~uint64_t{0};

// The part of a port's name that a FIFO's name gives: letters, digits and '_'
// as they are, anything else as '_'.
std::string portStem(const char* fifoName) {
  std::string stem = fifoName;
  for (char& c : stem) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!keep) c = '_';
  }
  return stem;
}

std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

// Trace files of several instances in one run do not overwrite each other.
std::string instanceTracePath(const std::string& path, uint64_t instance) {
  if (instance == 1) return path;
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  const size_t at =
      dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : path.size();
  return path.substr(0, at) + "-" + std::to_string(instance) + path.substr(at);
}

// Bytes per element of an element type number (kavrel_sim.h).
uint32_t elementBytes(uint32_t type) {
  static const uint32_t bytes[] = {1, 1, 2, 4, 8, 1, 2, 4, 8, 4, 8};
  return type < sizeof bytes / sizeof bytes[0] ? bytes[type] : 0;
}

bool endsWith(const std::string& text, const char* end) {
  const size_t n = std::strlen(end);
  return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

}  // namespace

RtlModel::RtlModel(const KavrelSimHost* host, KavrelSimPort* port, std::unique_ptr<Design> design)
    : host_(host), port_(port), design_(std::move(design)) {}

RtlModel::~RtlModel() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (tracing_) design_->closeTrace();
  design_.reset();
}

int32_t RtlModel::create(const KavrelSimHost* host, KavrelSimPort* port, DesignFactory factory,
                         RtlModel** model) {
  // The functions added to version 1 after its start are needed.
  if (host->size < offsetof(KavrelSimHost, declaredIrqs) + sizeof host->declaredIrqs)
    return kSimStatusPluginVersionMismatch;
  std::string why;
  std::unique_ptr<RtlModel> m(new RtlModel(host, port, factory()));
  int32_t code = readConfig(host, port, &m->config_, &why);
  if (code == 0) code = m->bind(&why);
  if (code == 0 && !m->config_.trace.empty()) {
    static std::atomic<uint64_t> instances{0};
    const std::string path = instanceTracePath(m->config_.trace, ++instances);
    const char* format = m->design_->traceFormat();
    if (*format != '\0' && !endsWith(path, format)) {
      why = "trace " + path + ": the design was built to write " + format + " files";
      code = kSimStatusBitfileInvalid;
    } else if (!m->design_->openTrace(path, &why)) {
      why = "trace " + path + ": " + why;
      code = kSimStatusBitfileInvalid;
    }
    m->tracing_ = code == 0;
  }
  if (code != 0) {
    host->setFailureText(port, why.c_str());
    return code;
  }
  if (m->config_.freeRunning) host->setTickInterval(port, m->config_.tickMicroseconds);
  // A simulated target with clocks (the functions at the end of the table).
  if (host->size >= offsetof(KavrelSimHost, setCycleCount) + sizeof host->setCycleCount) {
    m->virtualClock_ = host->virtualClock(port) != 0;
    m->countsCycles_ = true;
  }
  {
    std::lock_guard<std::mutex> lock(m->mutex_);
    m->pulseReset();
    m->publishCycles();
  }
  *model = m.release();
  return 0;
}

int32_t RtlModel::bind(std::string* why) {
  std::string missing, wrong;
  auto need = [&](const std::string& name, uint32_t bits, bool orByte = false) {
    Signal s = design_->port(name);
    if (!s) {
      missing += (missing.empty() ? "" : " ") + name;
    } else if (s.bits != bits && !(orByte && s.bits == 8)) {
      wrong += (wrong.empty() ? "" : ", ") + name + " has " + std::to_string(s.bits) +
               " bits, not " + std::to_string(bits);
    }
    return s;
  };
  // One clock, clk with rst_n, unless the bitfile declares the clocks.
  if (config_.clocks.empty()) {
    clk_ = need("clk", 1);
    rstN_ = need("rst_n", 1);
  }

  KavrelSimRegisterInfo reg;
  const char* name = nullptr;
  for (uint32_t i = 0; host_->registerAtIndex(port_, i, &reg, &name) == 0; ++i)
    registers_[reg.offset] =
        RegisterLayout{name, reg.offset, reg.length, elementBytes(reg.elementType)};
  if (!registers_.empty()) bus_.bind(*design_, &missing, &wrong);
  bus_.allowResponseWithAddress(config_.responseWithAddress);

  KavrelSimFifoInfo fifo;
  std::map<std::string, std::pair<bool, size_t>> streams;  // by FIFO name: direction, index
  uint64_t smallestRing = kWakeCycles * 4;
  for (uint32_t i = 0; host_->fifoAtIndex(port_, i, &fifo, &name) == 0; ++i) {
    const bool toHost = fifo.targetToHost != 0;
    const std::string stem = (toHost ? "m_" : "s_") + portStem(name);
    // Bool elements may travel as one bit or as their byte.
    const bool boolean = fifo.elementType == 0 && fifo.elementSize == 1;
    Signal tdata =
        boolean ? need(stem + "_tdata", 1, true) : need(stem + "_tdata", fifo.elementSize * 8);
    Signal tvalid = need(stem + "_tvalid", 1);
    Signal tready = need(stem + "_tready", 1);
    if (!tdata || !tvalid || !tready) continue;
    streams[name] = {toHost, toHost ? outbound_.size() : inbound_.size()};
    if (toHost)
      outbound_.emplace_back(fifo.number, fifo.elementSize, stem, tdata, tvalid, tready);
    else
      inbound_.emplace_back(fifo.number, fifo.elementSize, stem, tdata, tvalid, tready);
    smallestRing = std::min<uint64_t>(smallestRing, fifo.depth);
  }
  pace_.setCycles(std::min(kWakeCycles, smallestRing / 4));
  uint64_t serve = std::clamp<uint64_t>(smallestRing / 2, kFewestServeCycles, kServeCycles);
  for (const InboundStream& s : inbound_) serve = std::min<uint64_t>(serve, s.capacity() / 4);
  for (const OutboundStream& s : outbound_) serve = std::min<uint64_t>(serve, s.capacity() / 4);
  serveCycles_ = static_cast<uint32_t>(serve);

  std::string clockProblem;
  if (!config_.clocks.empty()) bindClocks(streams, &missing, &wrong, &clockProblem);
  if (!clockProblem.empty()) {
    *why = clockProblem;
    return kSimStatusBitfileInvalid;
  }

  host_->declaredIrqs(port_, &declaredIrqs_);
  irq_ = design_->port("irq");
  if (declaredIrqs_ != 0 && !irq_) missing += (missing.empty() ? "" : " ") + std::string("irq");
  if (irq_ && irq_.bits > 32)
    wrong += (wrong.empty() ? "" : ", ") + std::string("irq has ") + std::to_string(irq_.bits) +
             " bits, not 1 to 32";

  if (!missing.empty() || !wrong.empty()) {
    *why = missing.empty() ? "" : "the design lacks the ports " + missing;
    if (!wrong.empty()) *why += (why->empty() ? "" : "; ") + wrong;
    return kSimStatusRtlPortMismatch;
  }
  for (const auto& [offset, r] : registers_) {
    // An element takes whole words from its offset on; a narrow one lies within
    // the byte lanes of one word.
    const uint64_t end = uint64_t{offset & ~3u} + 4ull * r.wordsPerElement() * r.length;
    if (r.elementBytes >= 4 ? offset % 4 != 0 : (offset & 3) + r.elementBytes > 4) {
      *why = "register " + r.name + " at " + hex(offset) + " crosses a 32-bit word boundary";
      return kSimStatusRtlPortMismatch;
    }
    if (bus_.addressBits() < 32 && (end - 1) >> bus_.addressBits()) {
      *why = "register " + r.name + " at " + hex(offset) + " lies beyond the " +
             std::to_string(bus_.addressBits()) + "-bit register address";
      return kSimStatusRtlPortMismatch;
    }
  }
  return 0;
}

int32_t RtlModel::failing(int32_t code, const std::string& why) {
  host_->setFailureText(port_, why.c_str());
  return code;
}

// -- the clock ------------------------------------------------------------------------

void RtlModel::clock(uint64_t cycles, const RegisterAccess* until) {
  live_ = host_->running(port_) != 0;
  if (live_) serve();
  uint64_t left = until != nullptr ? kNoLimit : cycles;
  while (fault_.load(std::memory_order_relaxed) == 0) {
    if (until != nullptr && until->done) break;
    if (access_ == nullptr && accesses_.pending()) startAccess(accesses_.take());
    if (until != nullptr ? access_ == nullptr : left == 0) break;
    // Cycle by cycle while a transaction is on the bus, so that the next word is
    // offered, and the outcome known, at the cycle its response comes.
    uint64_t n = access_ != nullptr ? 1 : left;
    if (live_) n = std::min<uint64_t>(n, serveCycles_ - sinceServed_);
    n = untilTraceChanges(n);
    const uint64_t ran = !domains_.empty() ? clockDomains(n, true, dumping())
                         : dumping()       ? clockCycles<true>(n)
                                           : clockCycles<false>(n);
    if (until == nullptr) left -= ran;
    if (access_ != nullptr) progressAccess();
    if (live_ && (sinceServed_ += static_cast<uint32_t>(ran)) >= serveCycles_) serve();
  }
  if (fault_.load(std::memory_order_relaxed) != 0) failAccesses();
  if (live_) serve();
  publishCycles();
}

void RtlModel::publishCycles() {
  if (countsCycles_) host_->setCycleCount(port_, cycle_);
}

void RtlModel::scheduleStepLocked() {
  // The step ends at the next multiple of stepCycles since the run; its time is
  // the first nanosecond at which the design has had that many cycles.
  const uint64_t step = config_.stepCycles;
  const uint64_t done = cycle_ > runCycle_ ? cycle_ - runCycle_ : 0;
  const uint64_t next = (done / step + 1) * step;
  const unsigned __int128 ns =
      (static_cast<unsigned __int128>(next) * 1000000000u + config_.frequencyHz - 1) /
      config_.frequencyHz;
  host_->callAt(port_, runStart_ + static_cast<uint64_t>(ns), &RtlModel::virtualStep, this);
}

void RtlModel::virtualStep(void* model) {
  RtlModel& m = *static_cast<RtlModel*>(model);
  uint64_t now = 0;
  m.host_->now(m.port_, &now);
  std::lock_guard<std::mutex> lock(m.mutex_);
  if (m.fault_ != 0 || m.host_->running(m.port_) == 0) return;
  const unsigned __int128 due =
      static_cast<unsigned __int128>(now - m.runStart_) * m.config_.frequencyHz / 1000000000u;
  const uint64_t target = m.runCycle_ + static_cast<uint64_t>(due);
  // A register access may have run the design ahead of the clock: it waits then.
  if (target > m.cycle_) m.clock(target - m.cycle_, nullptr);
  if (m.fault_ == 0) m.scheduleStepLocked();
}

uint64_t RtlModel::untilTraceChanges(uint64_t n) const {
  if (!tracing_) return n;
  if (cycle_ < config_.traceFrom) return std::min(n, config_.traceFrom - cycle_);
  if (cycle_ < config_.traceTo) return std::min(n, config_.traceTo - cycle_);
  return n;
}

template <bool kTracing>
uint64_t RtlModel::clockCycles(uint64_t n) {
  // The design's evaluation may write any memory the compiler can see, so what
  // the loop needs of the adapter is held in locals, not reloaded from members
  // after every evaluation.
  Design& design = *design_;
  const Design::EvalStep eval = design.evalStep();
  uint8_t* const clk = static_cast<uint8_t*>(clk_.data);
  InboundStream* const inFirst = inbound_.data();
  InboundStream* const inEnd = inFirst + inbound_.size();
  OutboundStream* const outFirst = outbound_.data();
  OutboundStream* const outEnd = outFirst + outbound_.size();
  // A transaction starts only between batches, and one on the bus is clocked a
  // cycle at a time: an idle port stays idle for the whole batch, and only its
  // responses out of nowhere need watching.
  const bool busy = bus_.bound() && bus_.busy();
  const AxiLiteMaster::IdleWatch idle =
      bus_.bound() && !busy ? bus_.idleWatch() : AxiLiteMaster::IdleWatch{};
  const MaskedPort irq = live_ && irq_ ? MaskedPort(irq_, declaredIrqs_) : MaskedPort();
  uint32_t irqs = lastIrqs_;
  // The cycle count in a register; cycle_ is kept up for what reads it on the way.
  const uint64_t first = cycle_;
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t time = 2 * (first + i);
    *clk = 0;
    eval();
    if (kTracing) design.dumpTrace(time);

    // Before the rising edge: the handshakes that happen at it.
    bool broken = false;
    const char* rule = nullptr;
    if (busy) {
      bus_.sample(&rule);
    } else if (idle.responds()) {
      rule = bus_.sampleIdle();
    }
    if (rule != nullptr) {
      cycle_ = first + i;
      breakRule("s_axil", rule, AxiLiteMaster::remedy(rule));
      broken = true;
    }
    for (InboundStream* s = inFirst; s != inEnd; ++s) s->sample();
    for (OutboundStream* s = outFirst; s != outEnd; ++s) {
      rule = s->sample();
      if (rule != nullptr) {
        cycle_ = first + i;
        breakRule(s->name(), rule);
        broken = true;
      }
    }
    if (irq) {
      const uint32_t now = irq.read();
      if (now != irqs) {
        irqsChanged(now);
        irqs = now;
      }
    }

    *clk = 1;
    eval();
    if (kTracing) design.dumpTrace(time + 1);

    // After it: what the ports carry to the next one.
    if (busy) bus_.drive();
    for (InboundStream* s = inFirst; s != inEnd; ++s) s->drive();
    for (OutboundStream* s = outFirst; s != outEnd; ++s) s->drive();
    if (broken) {
      cycle_ = first + i + 1;
      return i + 1;
    }
  }
  cycle_ = first + n;
  return n;
}

void RtlModel::resetCycle() {
  const uint64_t time = 2 * cycle_;
  const bool dump = dumping();
  setFlag(clk_, false);
  design_->eval();
  if (dump) design_->dumpTrace(time);
  setFlag(clk_, true);
  design_->eval();
  if (dump) design_->dumpTrace(time + 1);
  ++cycle_;
}

void RtlModel::pulseReset() {
  if (bus_.bound()) bus_.reset();
  for (InboundStream& s : inbound_) s.reset();
  for (OutboundStream& s : outbound_) s.reset();
  if (!domains_.empty()) {
    resetDomains();
  } else {
    writeBits(rstN_, 0);
    for (uint32_t i = 0; i < config_.resetCycles; ++i) resetCycle();
    writeBits(rstN_, 1);
  }
  // The first cycle out of reset drives what the ports need.
  for (InboundStream& s : inbound_) s.drive();
  for (OutboundStream& s : outbound_) s.drive();
  lastIrqs_ = 0;
  fault_ = 0;
  faultText_.clear();
}

void RtlModel::serve() {
  sinceServed_ = 0;
  for (InboundStream& s : inbound_) {
    size_t room = 0, n = 0;
    uint8_t* free = s.room(&room);
    if (room != 0 && host_->takeElements(port_, s.fifo(), free, room, &n) == 0 && n != 0) {
      s.added(n);
      s.drive();
    }
  }
  for (OutboundStream& s : outbound_) {
    size_t n = 0;
    const uint8_t* data = s.pending(&n);
    if (n != 0 && host_->pushElements(port_, s.fifo(), data, n, &n) == 0 && n != 0) {
      s.removed(n);
      s.drive();
    }
  }
  // Held levels assert their lines again, once the host acknowledged them.
  if (lastIrqs_ != 0) host_->raiseIrqs(port_, lastIrqs_);
}

void RtlModel::irqsChanged(uint32_t now) {
  const uint32_t rising = now & ~lastIrqs_;
  lastIrqs_ = now;
  if (rising != 0) host_->raiseIrqs(port_, rising);
}

void RtlModel::breakRule(const std::string& port, const char* rule, const std::string& remedy) {
  if (fault_ != 0) return;
  faultText_ =
      "port " + port + ": the design " + rule + " at cycle " + std::to_string(cycle_) + remedy;
  fault_ = kSimStatusRtlProtocolViolation;
  pace_.wake();
}

// -- register accesses ----------------------------------------------------------------

void RtlModel::startAccess(RegisterAccess* access) {
  if (access == nullptr) return;
  access_ = access;
  access->word = 0;
  startWord();
}

void RtlModel::startWord() {
  RegisterAccess& a = *access_;
  if (a.write())
    bus_.startWrite(a.address(a.word), a.writeData(a.word), a.strobes(a.word));
  else
    bus_.startRead(a.address(a.word));
  a.wordStart = cycle_;
}

void RtlModel::progressAccess() {
  RegisterAccess& a = *access_;
  if (bus_.busy()) {
    if (cycle_ - a.wordStart >= config_.responseCycles) {
      // The transaction stays outstanding, as AXI requires: the port is hung
      // until the design is reset.
      faultText_ = a.what(a.word) + ": the design gave no response within " +
                   std::to_string(config_.responseCycles) + " cycles (at cycle " +
                   std::to_string(cycle_) + ")";
      fault_ = kSimStatusRtlNoResponse;
      pace_.wake();
    }
    return;
  }
  switch (bus_.response()) {
    case AxiLiteMaster::Response::SlaveError:
      return finishAccess(
          kSimStatusRtlSlaveError,
          a.what(a.word) + ": the design answered SLVERR at cycle " + std::to_string(cycle_));
    case AxiLiteMaster::Response::DecodeError:
      return finishAccess(
          kSimStatusRtlDecodeError,
          a.what(a.word) + ": the design answered DECERR at cycle " + std::to_string(cycle_));
    default:
      break;
  }
  if (!a.write()) a.readData(a.word, bus_.readData());
  if (++a.word == a.words())
    finishAccess(0, std::string());
  else
    startWord();
}

void RtlModel::finishAccess(int32_t code, std::string why) {
  RegisterAccess* a = access_;
  access_ = nullptr;
  a->code = code;
  a->why = std::move(why);
  a->done = true;
  accesses_.finish(a);
}

void RtlModel::failAccesses() {
  if (access_ != nullptr) finishAccess(fault_, faultText_);
  while (RegisterAccess* a = accesses_.take()) {
    access_ = a;
    finishAccess(fault_, faultText_);
  }
}

void RtlModel::settleAccesses() {
  while (fault_ == 0 && (access_ != nullptr || accesses_.pending())) clock(1, nullptr);
  if (fault_ != 0) failAccesses();
}

// -- the host's calls ---------------------------------------------------------------

void RtlModel::event(KavrelSimEvent event) {
  std::lock_guard<std::mutex> lock(mutex_);
  switch (event) {
    case kSimEventAbort:
      for (InboundStream& s : inbound_) s.discardBuffered();
      for (OutboundStream& s : outbound_) s.discardBuffered();
      live_ = false;
      pace_.wake();
      break;
    case kSimEventWaveformsOff:
    case kSimEventWaveformsOn:
      waveformsOn_ = event == kSimEventWaveformsOn;
      break;
    case kSimEventReset:
    case kSimEventDownload:
      // Accesses begun before the reset end before it.
      settleAccesses();
      live_ = false;
      pulseReset();
      publishCycles();
      pace_.wake();
      break;
    case kSimEventRun:
      if (virtualClock_ && !config_.freeRunning) {
        host_->now(port_, &runStart_);
        runCycle_ = cycle_;
        scheduleStepLocked();
      }
      break;
    default:
      break;
  }
}

int32_t RtlModel::access(bool write, uint32_t offset, uint8_t* bytes, size_t size) {
  auto it = registers_.find(offset);
  if (it == registers_.end() || it->second.length == 0) return KAVREL_SIM_PASS;
  const RegisterLayout& r = it->second;
  if (size_t{r.elementBytes} * r.length != size) return kSimStatusRegisterLengthMismatch;
  RegisterAccess a(write, r, bytes);
  accesses_.post(&a);
  // The thread that clocks the design (the tick thread, or in lockstep a host
  // thread that waits) carries out the access between two batches of cycles;
  // when none does, this thread does.
  for (;;) {
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (lock.owns_lock()) {
      clock(0, &a);
      break;
    }
    if (accesses_.waitFinished(&a, kAccessWait)) break;
  }
  return a.code == 0 ? 0 : failing(a.code, a.why);
}

int32_t RtlModel::registerRead(uint32_t offset, void* value, size_t size) {
  return access(false, offset, static_cast<uint8_t*>(value), size);
}

int32_t RtlModel::registerWrite(uint32_t offset, const void* value, size_t size) {
  std::vector<uint8_t> bytes(static_cast<const uint8_t*>(value),
                             static_cast<const uint8_t*>(value) + size);
  return access(true, offset, bytes.data(), size);
}

int32_t RtlModel::hostWaits() {
  if (host_->running(port_) == 0 && fault_ == 0) return 0;
  if (virtualClock_) {
    // The clock's steps and ticks clock the design; the thread waits on the clock.
    if (fault_ == 0) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    return failing(fault_, faultText_);
  }
  if (config_.freeRunning) {
    // The tick thread clocks the design; this thread only gives it time to serve
    // the FIFOs again.
    if (fault_ == 0) pace_.sleep();
    if (fault_ == 0) return KAVREL_SIM_ADVANCED;
    std::lock_guard<std::mutex> lock(mutex_);
    const int32_t fault = fault_;
    return fault != 0 ? failing(fault, faultText_) : KAVREL_SIM_ADVANCED;
  }
  // Lockstep: the waiting thread that gets the lock clocks the design, a step at
  // a time, and serves every FIFO on its way. Other waiting threads do not queue
  // for the lock, which would hand it from thread to thread at every step: they
  // sleep for about the time the design takes for a part of the smallest ring,
  // as waiters on a free-running design do, then look at their FIFOs again, and
  // one of them takes over once the clocking thread's own wait is over.
  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) {
    if (fault_ == 0) pace_.sleep();
    if (fault_ == 0) return KAVREL_SIM_ADVANCED;
    lock.lock();
  } else if (fault_ == 0) {
    if (host_->running(port_) == 0) return 0;
    using Clock = std::chrono::steady_clock;
    const uint64_t first = cycle_;
    const Clock::time_point start = Clock::now();
    clock(config_.stepCycles, nullptr);
    pace_.measured(cycle_ - first, Clock::now() - start);
  }
  if (fault_ != 0) return failing(fault_, faultText_);
  return KAVREL_SIM_ADVANCED;
}

void RtlModel::tick() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fault_ != 0) {
    failAccesses();
    return;
  }
  using Clock = std::chrono::steady_clock;
  const uint64_t first = cycle_;
  const Clock::time_point start = Clock::now();
  clock(config_.cyclesPerTick, nullptr);
  pace_.measured(cycle_ - first, Clock::now() - start);
}
// -- the plugin table -------------------------------------------------------------------

namespace {

DesignFactory gFactory = nullptr;

RtlModel* self(void* model) {
  return static_cast<RtlModel*>(model);
}

int32_t createModel(const KavrelSimHost* host, KavrelSimPort* port, void** model) {
  RtlModel* m = nullptr;
  const int32_t code = RtlModel::create(host, port, gFactory, &m);
  *model = m;
  return code;
}

KavrelSimModel gModel = {
    sizeof(KavrelSimModel),
    KAVREL_SIM_PLUGIN_VERSION,
    "RTL design",
    createModel,
    [](void* model) { delete self(model); },
    [](void* model, KavrelSimEvent e) { self(model)->event(e); },
    nullptr,  // registerWritten: registerWrite carries the write to the design
    nullptr,  // indicatorRead: registerRead reads the design
    nullptr,  // fifoData: the clock moves FIFO data
    nullptr,  // fifoSpace
    [](void* model) { self(model)->tick(); },
    [](void* model, uint32_t offset, void* value, size_t size) {
      return self(model)->registerRead(offset, value, size);
    },
    [](void* model, uint32_t offset, const void* value, size_t size) {
      return self(model)->registerWrite(offset, value, size);
    },
    [](void* model) { return self(model)->hostWaits(); },
    nullptr,  // members: the design's ports are found by name, whatever the config holds
    nullptr,  // checkConfig: the design is checked when it is built
    nullptr,  // describeConfig
};

}  // namespace

const KavrelSimModel* rtlModel(DesignFactory factory, const char* name) {
  gFactory = factory;
  gModel.name = name;
  return &gModel;
}

}  // namespace kavrel_cosim
