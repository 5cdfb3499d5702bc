// The models of a simulated image: what its FPGA logic does.
//
// Every entry of the bitfile's "model" section becomes one Model: an instance of a
// KavrelSimModel (kavrel_sim_plugin.h), either built in (models/) or loaded from
// the plugin library the entry names. The image tells
// its models what happens through this class; they act on the image through the
// KavrelSimHost functions, which reach it by their port.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bitfile.h"
#include "clock.h"
#include "kavrel_sim/kavrel_sim_plugin.h"

namespace kavrel_sim {

class Image;
class PluginLibrary;

class Model {
 public:
  // Creates the instance for the image; fails with a model or plugin code (and a
  // sentence for kavrelsim_lastErrorText) when the library does not load or the
  // model refuses.
  // index: the model's place in the bitfile, which orders its timers against
  // other models' timers due at the same time.
  Model(const BehaviourDef& def, Image& image, uint32_t index);
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;
  // Stops the tick and destroys the instance.
  ~Model();

  void event(KavrelSimEvent event);
  void registerWritten(uint32_t offset, const void* value, size_t size);
  void indicatorRead(uint32_t offset, void* value, size_t size);
  void fifoData(uint32_t fifo, size_t available);
  void fifoSpace(uint32_t fifo, size_t room);
  // The host's register access and waits, for models that take part in them: the
  // model's code (KAVREL_SIM_PASS when it has no say, 0 when it advanced nothing).
  int32_t registerRead(uint32_t offset, void* value, size_t size);
  int32_t registerWrite(uint32_t offset, const void* value, size_t size);
  int32_t hostWaits();
  bool takesPartInWaits() const { return callbacks_.hostWaits != nullptr; }
  bool answersRegisters() const {
    return callbacks_.registerRead != nullptr || callbacks_.registerWrite != nullptr;
  }

  // Starts the tick thread when the model asked for a tick and it is not running;
  // stops it and waits for it to end. The image calls both with its state lock
  // held, so never two at once. On a virtual clock the tick is a timer of the
  // clock instead of a thread. Stopping also drops the calls the model asked for
  // (callAt).
  void startTick();
  void stopTick();
  // Calls the plugin's function at a time of the target's clock.
  void callAt(ClockTime at, void (*call)(void* context), void* context);

 private:
  void tickLoop(uint32_t microseconds);

  std::shared_ptr<PluginLibrary> library_;  // none for a built-in model
  KavrelSimModel callbacks_{};
  std::unique_ptr<KavrelSimPort> port_;
  void* state_ = nullptr;
  bool created_ = false;

  Clock& clock_;
  const uint32_t index_;
  bool virtualTick_ = false;  // the tick runs as a timer of the clock
  std::thread tick_;
  std::mutex tickMutex_;
  std::condition_variable tickWake_;
  bool tickStop_ = false;
};

// The services that every model gets.
const KavrelSimHost& modelHost();

}  // namespace kavrel_sim
