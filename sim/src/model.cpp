/*
 * Wraps one model's table of callbacks, built in or taken from a plugin, and provides the host
 * functions through which the model calls back. The constructor loads and checks a plugin, copies
 * the table, fills in the port and then calls create, whose state pointer goes with the later
 * callbacks. The image's calls pass through thin methods that skip a callback the model lacks.
 * Ticks come from a thread of the model's own on a real clock and from the clock's timers on a
 * virtual one.
 */
#include "model.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "image.h"
#include "model_config.h"
#include "model_port.h"
#include "plugin_library.h"
#include "status.h"

namespace kavrel_sim {

namespace {

// The v1 members end with tick: a plugin's table must hold at least those.
constexpr uint32_t kModelSizeV1 = offsetof(KavrelSimModel, tick) + sizeof(KavrelSimModel::tick);

std::string codeText(int32_t code) {
  const char* name = KavrelSimStatusName(code);
  if (name == nullptr) return std::to_string(code);
  return std::to_string(code) + " (" + name + ")";
}

}  // namespace

Model::Model(const BehaviourDef& def, Image& image, uint32_t index)
    : clock_(image.clock()), index_(index) {
  const KavrelSimModel* described = def.builtin;
  if (def.isPlugin()) {
    library_ = std::make_shared<PluginLibrary>(def);
    described = library_->entry()(KAVREL_SIM_PLUGIN_VERSION);
    // The null test comes first because the other two read the table. A table that ends before
    // tick is refused even when its version matches.
    if (described == nullptr || described->version != KAVREL_SIM_PLUGIN_VERSION ||
        described->size < kModelSizeV1)
      failWithText(kSimStatusPluginVersionMismatch, def.where + ".library: " + def.library +
                                                        " offers no model of interface version " +
                                                        std::to_string(KAVREL_SIM_PLUGIN_VERSION));
    // A plugin that checks its own configuration does so now that it is loaded,
    // as a built-in model did when the bitfile was read.
    const std::string where = def.where + ".config";
    checkModelMembers(*described, nlohmann::ordered_json::parse(def.config), where, nullptr);
    FifoClaims claims;
    checkModelConfig(*described, image.bitfile(), def.config, where, claims);
  }
  // Members past the plugin's size are ones it does not know: they stay NULL.
  std::memcpy(&callbacks_, described, std::min<size_t>(described->size, sizeof callbacks_));

  // create may call the host functions with this port at once, so the image, the model and the
  // configuration are set before it runs.
  port_ = std::make_unique<KavrelSimPort>();
  port_->bitfile = &image.bitfile();
  port_->image = &image;
  port_->model = this;
  port_->config = nlohmann::json::parse(def.config);
  port_->configText = def.config;
  if (callbacks_.create) {
    setLastErrorText("");
    const int32_t code = callbacks_.create(&modelHost(), port_.get(), &state_);
    if (code < 0) {
      const char* name = callbacks_.name ? callbacks_.name : "the model";
      const std::string why = lastErrorText();
      failWithText(kSimStatusModelRefused, def.where + ": " + name + " refused the image with " +
                                               codeText(code) + (why.empty() ? "" : ": " + why));
    }
  }
  created_ = true;
}

Model::~Model() {
  // Ticks use state_, so they must end before destroy is given it.
  stopTick();
  if (created_ && callbacks_.destroy) callbacks_.destroy(state_);
}

void Model::event(KavrelSimEvent event) {
  if (callbacks_.event) callbacks_.event(state_, event);
}

void Model::registerWritten(uint32_t offset, const void* value, size_t size) {
  if (callbacks_.registerWritten) callbacks_.registerWritten(state_, offset, value, size);
}

void Model::indicatorRead(uint32_t offset, void* value, size_t size) {
  if (callbacks_.indicatorRead) callbacks_.indicatorRead(state_, offset, value, size);
}

void Model::fifoData(uint32_t fifo, size_t available) {
  if (callbacks_.fifoData) callbacks_.fifoData(state_, fifo, available);
}

void Model::fifoSpace(uint32_t fifo, size_t room) {
  if (callbacks_.fifoSpace) callbacks_.fifoSpace(state_, fifo, room);
}

int32_t Model::registerRead(uint32_t offset, void* value, size_t size) {
  // Without the callback a read passes to the next model and in the end to the stored value, while
  // a missing registerWrite below counts as success.
  if (callbacks_.registerRead == nullptr) return KAVREL_SIM_PASS;
  return callbacks_.registerRead(state_, offset, value, size);
}

int32_t Model::registerWrite(uint32_t offset, const void* value, size_t size) {
  if (callbacks_.registerWrite == nullptr) return 0;
  return callbacks_.registerWrite(state_, offset, value, size);
}

int32_t Model::hostWaits() {
  if (callbacks_.hostWaits == nullptr) return 0;
  return callbacks_.hostWaits(state_);
}

void Model::startTick() {
  // The interval is read once per start: a running tick keeps its own until the ticks are stopped
  // and started again. A start while the tick runs returns below, so a model never has two.
  const uint32_t microseconds = port_->tickMicroseconds.load();
  if (microseconds == 0 || callbacks_.tick == nullptr || tick_.joinable() || virtualTick_) return;
  if (clock_.isVirtual()) {
    // In 32 bits the product would overflow above 4294967 microseconds, about 4.3 seconds.
    const uint64_t interval = uint64_t{microseconds} * 1000;
    clock_.callAt(this, index_, clockAfter(clock_.now(), interval), interval,
                  [this] { callbacks_.tick(state_); });
    virtualTick_ = true;
    return;
  }
  {
    // An earlier stopTick left the flag true, and a thread started with it would return before its
    // first tick.
    std::lock_guard<std::mutex> lock(tickMutex_);
    tickStop_ = false;
  }
  tick_ = std::thread([this, microseconds] { tickLoop(microseconds); });
}

void Model::callAt(ClockTime at, void (*call)(void* context), void* context) {
  // Registered under the same owner as the virtual tick, so the cancel in stopTick covers these
  // calls too, on a real clock as well.
  clock_.callAt(this, index_, at, 0, [call, context] { call(context); });
}

// Returns once no tick thread runs: a tick in progress is finished before the join ends. It must
// therefore not be called from the tick thread, which would wait for its own end. After the join
// tick_ is no longer joinable, so startTick can start a new thread.
void Model::stopTick() {
  clock_.cancel(this);
  virtualTick_ = false;
  if (!tick_.joinable()) return;
  {
    // Set under the mutex, so that the loop cannot test the flag, miss the change and then sleep
    // through the notify.
    std::lock_guard<std::mutex> lock(tickMutex_);
    tickStop_ = true;
  }
  tickWake_.notify_all();
  tick_.join();
}

void Model::tickLoop(uint32_t microseconds) {
  using Clock = std::chrono::steady_clock;
  const auto interval = std::chrono::microseconds(microseconds);
  std::unique_lock<std::mutex> lock(tickMutex_);
  // With an interval of 100, a tick due at 100 that ends at 350 moves next to the later of 200 and
  // 350. The following tick then starts at once, and the one after it is due at 450 if that tick
  // is short.
  Clock::time_point next = Clock::now() + interval;
  for (;;) {
    if (tickWake_.wait_until(lock, next, [&] { return tickStop_; })) return;
    // The mutex is free during the tick so that stopTick can set tickStop_ meanwhile; the next
    // wait then sees it and returns without another tick.
    lock.unlock();
    callbacks_.tick(state_);
    lock.lock();
    // A tick that took longer than the interval is not made up for.
    next = std::max(next + interval, Clock::now());
  }
}

// -- the host functions ------------------------------------------------------------

namespace {

// The bodies report errors through fail, and answeredCode turns the way the body ended into the
// code the model gets. A null port is refused before the body, which needs its image.
template <typename Body>
int32_t serve(KavrelSimPort* port, Body&& body) {
  if (port == nullptr) return kSimStatusInvalidArgument;
  return answeredCode([&] { body(*port->image); });
}

const RegisterDef& registerAt(const Image& image, uint32_t offset, size_t* index) {
  const Bitfile& b = image.bitfile();
  auto it = b.registerByOffset.find(offset);
  if (it == b.registerByOffset.end()) fail(kSimStatusUnknownRegister);
  *index = it->second;
  return b.registers[it->second];
}

// The index of the register at offset, once value is known to hold all of it.
size_t registerHolding(const Image& image, uint32_t offset, const void* value, size_t size) {
  size_t index;
  const RegisterDef& r = registerAt(image, offset, &index);
  if (value == nullptr) fail(kSimStatusInvalidArgument);
  // peekRegister and setRegister copy the register's full size without a check, so a shorter
  // buffer would be overrun.
  if (size != r.byteSize()) fail(kSimStatusRegisterLengthMismatch);
  return index;
}

// The entries are matched by position and must keep the order of the members of KavrelSimHost; two
// swapped entries of the same signature would still compile.
const KavrelSimHost kHost = {
    sizeof(KavrelSimHost),
    KAVREL_SIM_PLUGIN_VERSION,
    // running
    [](KavrelSimPort* port) -> int32_t { return port && port->image->running() ? 1 : 0; },
    // configText
    [](KavrelSimPort* port) -> const char* { return port ? port->configText.c_str() : ""; },
    port::configString,
    port::configInteger,
    port::findRegister,
    // findFifo
    [](KavrelSimPort* port, const char* name, KavrelSimFifoInfo* info) {
      return serve(port, [&](Image& image) {
        if (name == nullptr || info == nullptr) fail(kSimStatusInvalidArgument);
        *info = image.fifoInfo(name);
      });
    },
    port::findIrq,
    // readRegister
    [](KavrelSimPort* port, uint32_t offset, void* value, size_t size) {
      return serve(port, [&](Image& image) {
        image.peekRegister(registerHolding(image, offset, value, size), value);
      });
    },
    // setRegister
    [](KavrelSimPort* port, uint32_t offset, const void* value, size_t size) {
      return serve(port, [&](Image& image) {
        image.setRegister(registerHolding(image, offset, value, size), value);
      });
    },
    // fifoAvailable
    [](KavrelSimPort* port, uint32_t fifo, size_t* count) {
      return serve(port, [&](Image& image) {
        if (count == nullptr) fail(kSimStatusInvalidArgument);
        *count = image.fifo(image.fifoIndex(fifo)).targetAsks();
      });
    },
    // takeElements
    [](KavrelSimPort* port, uint32_t fifo, void* data, size_t count, size_t* taken) {
      return serve(port, [&](Image& image) {
        Fifo& f = image.fifo(image.fifoIndex(fifo));
        if (f.targetToHost()) fail(kSimStatusFifoWrongDirection);
        if (taken == nullptr || (data == nullptr && count != 0)) fail(kSimStatusInvalidArgument);
        *taken = f.take(data, count);
      });
    },
    // pushElements
    [](KavrelSimPort* port, uint32_t fifo, const void* data, size_t count, size_t* pushed) {
      return serve(port, [&](Image& image) {
        Fifo& f = image.fifo(image.fifoIndex(fifo));
        if (!f.targetToHost()) fail(kSimStatusFifoWrongDirection);
        if (pushed == nullptr || (data == nullptr && count != 0)) fail(kSimStatusInvalidArgument);
        *pushed = f.push(data, count);
      });
    },
    // moveElements
    [](KavrelSimPort* port, uint32_t from, uint32_t to, size_t* moved) {
      return serve(port, [&](Image& image) {
        Fifo& a = image.fifo(image.fifoIndex(from));
        Fifo& b = image.fifo(image.fifoIndex(to));
        // Elements go from a host-to-target FIFO to a target-to-host one. This also rules out the
        // same FIFO at both ends, since a FIFO has one direction.
        if (a.targetToHost() || !b.targetToHost()) fail(kSimStatusFifoWrongDirection);
        if (a.def().elementSize != b.def().elementSize) fail(kSimStatusFifoElementSizeMismatch);
        if (moved == nullptr) fail(kSimStatusInvalidArgument);
        *moved = Fifo::move(a, b);
      });
    },
    // raiseIrqs
    [](KavrelSimPort* port, uint32_t irqs) {
      return serve(port, [&](Image& image) {
        // Image::raiseIrqs drops undeclared bits without a word, so this test is what tells the
        // model of them. With a mask of 3, a call with 5 fails on the bit worth 4 and raises
        // nothing, not even the declared bit.
        if (irqs & ~image.bitfile().irqMask) fail(kSimStatusUnknownIrq);
        image.raiseIrqs(irqs);
      });
    },
    // setTickInterval
    [](KavrelSimPort* port, uint32_t microseconds) {
      return serve(port, [&](Image&) { port->tickMicroseconds = microseconds; });
    },
    port::setFailureText,
    port::registerAtIndex,
    // fifoAtIndex
    [](KavrelSimPort* port, uint32_t index, KavrelSimFifoInfo* info, const char** name) {
      return serve(port, [&](Image& image) {
        if (info == nullptr || name == nullptr) fail(kSimStatusInvalidArgument);
        const auto& fifos = image.bitfile().fifos;
        if (index >= fifos.size()) fail(kSimStatusUnknownFifo);
        *info = image.fifoInfo(fifos[index].name);
        *name = fifos[index].name.c_str();
      });
    },
    port::declaredIrqs,
    // now
    [](KavrelSimPort* port, uint64_t* nanoseconds) {
      return serve(port, [&](Image& image) {
        if (nanoseconds == nullptr) fail(kSimStatusInvalidArgument);
        *nanoseconds = image.clock().now();
      });
    },
    // callAt
    [](KavrelSimPort* port, uint64_t nanoseconds, void (*call)(void*), void* context) {
      // nanoseconds is a point in time on the clock that now reads, not a delay: for a call 500 ns
      // ahead, the model passes the present time plus 500.
      return serve(port, [&](Image&) {
        if (call == nullptr || port->model == nullptr) fail(kSimStatusInvalidArgument);
        port->model->callAt(nanoseconds, call, context);
      });
    },
    // virtualClock
    [](KavrelSimPort* port) -> int32_t { return port && port->image->virtualClock() ? 1 : 0; },
    // setCycleCount
    [](KavrelSimPort* port, uint64_t cycles) {
      return serve(port, [&](Image& image) { image.setCycleCount(cycles); });
    },
    port::irqName,
    // The model's check and description of its configuration are made while no
    // image exists (model_config.cpp); these refuse every call here.
    port::configInvalid,
    port::claimFifo,
    port::describeMember,
    port::describeSummary,
};

}  // namespace

const KavrelSimHost& modelHost() {
  return kHost;
}

}  // namespace kavrel_sim
