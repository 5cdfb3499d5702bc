#include "rtl_model.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "signal_access.h"

namespace kavrel_cosim {
namespace {

// FIFOs and interrupts are served every so many cycles: often enough that a
// buffer of StreamPort::kBufferElements never runs dry at one element per cycle.
constexpr uint32_t kServeCycles = 256;
// Free-running: waiting host threads are woken every so many serves, often enough
// that rings of a few thousand elements neither run dry nor stay full for long.
constexpr uint64_t kServesPerWake = 16;
// A free-running host wait looks again after at most this long.
constexpr auto kFreeRunningWait = std::chrono::milliseconds(2);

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
  {
    std::lock_guard<std::mutex> lock(m->mutex_);
    m->pulseReset();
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
  clk_ = need("clk", 1);
  rstN_ = need("rst_n", 1);

  KavrelSimRegisterInfo reg;
  const char* name = nullptr;
  for (uint32_t i = 0; host_->registerAtIndex(port_, i, &reg, &name) == 0; ++i)
    registers_[reg.offset] = Register{name, reg.length, elementBytes(reg.elementType)};
  if (!registers_.empty()) bus_.bind(*design_, &missing, &wrong);

  KavrelSimFifoInfo fifo;
  for (uint32_t i = 0; host_->fifoAtIndex(port_, i, &fifo, &name) == 0; ++i) {
    const bool toHost = fifo.targetToHost != 0;
    const std::string stem = (toHost ? "m_" : "s_") + portStem(name);
    // Bool elements may travel as one bit or as their byte.
    const bool boolean = fifo.elementType == 0 && fifo.elementSize == 1;
    Signal tdata =
        boolean ? need(stem + "_tdata", 1, true) : need(stem + "_tdata", fifo.elementSize * 8);
    Signal tvalid = need(stem + "_tvalid", 1);
    Signal tready = need(stem + "_tready", 1);
    if (tdata && tvalid && tready)
      streams_.emplace_back(fifo.number, toHost, fifo.elementSize, stem, tdata, tvalid, tready);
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
    const uint32_t words = (r.elementBytes + 3) / 4;
    const uint64_t end = uint64_t{offset & ~3u} + 4ull * words * r.length;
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

void RtlModel::cycle() {
  const uint64_t time = 2 * cycle_;
  setFlag(clk_, false);
  design_->eval();
  if (tracing_) design_->dumpTrace(time);

  const char* broken = nullptr;
  if (!inReset_) {
    if (bus_.bound()) {
      bus_.sample(&broken);
      if (broken) breakRule("s_axil", broken);
    }
    for (StreamPort& s : streams_) {
      broken = nullptr;
      s.sample(&broken);
      if (broken) breakRule(s.name(), broken);
    }
    if (irq_ && live_) sampleIrqs();
  }

  setFlag(clk_, true);
  design_->eval();
  if (tracing_) design_->dumpTrace(time + 1);
  ++cycle_;

  if (inReset_) return;
  if (bus_.bound()) bus_.drive();
  for (StreamPort& s : streams_) s.drive();
  if (live_ && ++sinceServed_ == kServeCycles) serve();
}

void RtlModel::run(uint64_t cycles) {
  live_ = host_->running(port_) != 0;
  if (live_) serve();
  for (uint64_t i = 0; i < cycles && fault_ == 0; ++i) cycle();
  if (live_) serve();
}

void RtlModel::pulseReset() {
  inReset_ = true;
  writeBits(rstN_, 0);
  if (bus_.bound()) bus_.reset();
  for (StreamPort& s : streams_) s.reset();
  for (uint32_t i = 0; i < config_.resetCycles; ++i) cycle();
  writeBits(rstN_, 1);
  inReset_ = false;
  // The first cycle out of reset drives what the ports need.
  for (StreamPort& s : streams_) s.drive();
  lastIrqs_ = 0;
  fault_ = 0;
  faultText_.clear();
}

void RtlModel::serve() {
  sinceServed_ = 0;
  for (StreamPort& s : streams_) {
    size_t n = 0;
    if (s.toHost()) {
      const uint8_t* data = s.pending(&n);
      if (n != 0 && host_->pushElements(port_, s.fifo(), data, n, &n) == 0) s.removed(n);
    } else {
      size_t room = 0;
      uint8_t* free = s.compact(&room);
      if (room != 0 && host_->takeElements(port_, s.fifo(), free, room, &n) == 0) s.added(n);
    }
  }
  // Held levels assert their lines again, once the host acknowledged them.
  if (lastIrqs_ != 0) host_->raiseIrqs(port_, lastIrqs_);
  if (config_.freeRunning) wakeWaiters();
}

void RtlModel::sampleIrqs() {
  const uint32_t now = static_cast<uint32_t>(readBits(irq_)) & declaredIrqs_;
  const uint32_t rising = now & ~lastIrqs_;
  lastIrqs_ = now;
  if (rising != 0) host_->raiseIrqs(port_, rising);
}

void RtlModel::breakRule(const std::string& port, const char* rule) {
  if (fault_ != 0) return;
  faultText_ = "port " + port + ": the design " + rule + " at cycle " + std::to_string(cycle_);
  fault_ = kSimStatusRtlProtocolViolation;
  wakeWaiters();
}

// -- the host's calls ---------------------------------------------------------------

void RtlModel::event(KavrelSimEvent event) {
  std::lock_guard<std::mutex> lock(mutex_);
  switch (event) {
    case kSimEventAbort:
      for (StreamPort& s : streams_) s.discardBuffered();
      live_ = false;
      break;
    case kSimEventReset:
    case kSimEventDownload:
      live_ = false;
      pulseReset();
      break;
    default:
      break;
  }
}

int32_t RtlModel::transact(bool write, uint32_t address, uint32_t* data, uint32_t strobes,
                           const std::string& what) {
  if (write)
    bus_.startWrite(address, *data, strobes);
  else
    bus_.startRead(address);
  const uint64_t start = cycle_;
  live_ = host_->running(port_) != 0;
  while (bus_.busy() && fault_ == 0) {
    if (cycle_ - start >= config_.responseCycles) {
      // The transaction stays outstanding, as AXI requires: the port is hung
      // until the design is reset.
      faultText_ = what + ": the design gave no response within " +
                   std::to_string(config_.responseCycles) + " cycles (at cycle " +
                   std::to_string(cycle_) + ")";
      fault_ = kSimStatusRtlNoResponse;
      wakeWaiters();
      break;
    }
    cycle();
  }
  if (fault_ != 0) return fault_;
  if (live_) serve();
  switch (bus_.response()) {
    case AxiLiteMaster::Response::SlaveError:
      return failing(kSimStatusRtlSlaveError,
                     what + ": the design answered SLVERR at cycle " + std::to_string(cycle_));
    case AxiLiteMaster::Response::DecodeError:
      return failing(kSimStatusRtlDecodeError,
                     what + ": the design answered DECERR at cycle " + std::to_string(cycle_));
    default:
      break;
  }
  if (!write) *data = bus_.readData();
  return 0;
}

int32_t RtlModel::access(bool write, uint32_t offset, uint8_t* bytes, size_t size) {
  auto it = registers_.find(offset);
  if (it == registers_.end() || it->second.length == 0) return KAVREL_SIM_PASS;
  std::lock_guard<std::mutex> lock(mutex_);
  if (fault_ != 0) return failing(fault_, faultText_);
  const Register& r = it->second;
  const size_t element = r.elementBytes;
  if (element * r.length != size) return kSimStatusRegisterLengthMismatch;
  const size_t words = (element + 3) / 4;
  for (size_t i = 0; i < r.length; ++i) {
    for (size_t w = 0; w < words; ++w) {
      uint8_t* part = bytes + i * element + 4 * w;
      const size_t n = std::min<size_t>(4, element - 4 * w);
      const uint32_t address = offset + static_cast<uint32_t>(4 * (i * words + w));
      // A narrow element lies in the byte lanes its address selects.
      const uint32_t lane = element < 4 ? address & 3 : 0;
      uint32_t data = 0;
      std::memcpy(&data, part, n);
      data <<= 8 * lane;
      const uint32_t strobes = ((1u << n) - 1) << lane;
      const std::string what = std::string("AXI4-Lite ") + (write ? "write" : "read") + " of " +
                               hex(address) + " (" + r.name + ")";
      const int32_t code = transact(write, address & ~3u, &data, strobes, what);
      if (code != 0) return code == fault_ ? failing(code, faultText_) : code;
      if (!write) {
        data >>= 8 * lane;
        std::memcpy(part, &data, n);
      }
    }
  }
  return 0;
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
  if (config_.freeRunning) {
    // The tick thread clocks the design; the host thread only waits for it to
    // serve the FIFOs, which it does every few dozen cycles, so that neither side
    // of a stream runs dry for long.
    if (fault_ == 0) {
      ++waiting_;
      {
        std::unique_lock<std::mutex> lock(wakeMutex_);
        const uint64_t seen = served_.load();
        advanced_.wait_for(lock, kFreeRunningWait, [&] {
          return served_.load() / kServesPerWake != seen / kServesPerWake || fault_ != 0;
        });
      }
      --waiting_;
    }
    if (fault_ == 0) return KAVREL_SIM_ADVANCED;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (fault_ == 0 && host_->running(port_) == 0) return 0;
  if (fault_ == 0) run(config_.stepCycles);
  if (fault_ != 0) return failing(fault_, faultText_);
  return KAVREL_SIM_ADVANCED;
}

void RtlModel::tick() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fault_ == 0) run(config_.cyclesPerTick);
}

void RtlModel::wakeWaiters() {
  if (++served_ % kServesPerWake != 0 && fault_ == 0) return;
  if (waiting_.load() == 0) return;
  { std::lock_guard<std::mutex> lock(wakeMutex_); }
  advanced_.notify_all();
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
};

}  // namespace

const KavrelSimModel* rtlModel(DesignFactory factory, const char* name) {
  gFactory = factory;
  gModel.name = name;
  return &gModel;
}

}  // namespace kavrel_cosim
