// The co-simulation adapter: one Verilated design as a model of a simulated image.
//
// Register reads and writes become AXI4-Lite transactions on the design's
// s_axil_* port, FIFOs become AXI4-Stream ports, the irq output vector asserts
// interrupts, and the image's events drive the clock and the active-low reset.
//
// Verilated code is single-threaded per model, while the simulated target calls
// in from host threads and its tick thread: every call into the design happens
// under mutex_, so the design sees one caller at a time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "axi_lite.h"
#include "config.h"
#include "kavrel_cosim/design.h"
#include "stream_port.h"

namespace kavrel_cosim {

class RtlModel {
 public:
  // Builds the model, or returns a code with a sentence given to the host.
  static int32_t create(const KavrelSimHost* host, KavrelSimPort* port, DesignFactory factory,
                        RtlModel** model);
  RtlModel(const RtlModel&) = delete;
  RtlModel& operator=(const RtlModel&) = delete;
  ~RtlModel();

  void event(KavrelSimEvent event);
  int32_t registerRead(uint32_t offset, void* value, size_t size);
  int32_t registerWrite(uint32_t offset, const void* value, size_t size);
  int32_t hostWaits();
  void tick();

 private:
  struct Register {
    std::string name;
    uint32_t length;
    uint32_t elementBytes;
  };

  RtlModel(const KavrelSimHost* host, KavrelSimPort* port, std::unique_ptr<Design> design);
  int32_t bind(std::string* why);

  // Under mutex_: one clock cycle; cycles of the running design with the FIFOs
  // served; the reset pulse.
  void cycle();
  void run(uint64_t cycles);
  void pulseReset();
  void serve();
  void sampleIrqs();
  // Latches a broken rule: the design stops, every later access reports it.
  void breakRule(const std::string& port, const char* rule);
  // One word on the register port; 0 or a code with its sentence in *why.
  int32_t transact(bool write, uint32_t address, uint32_t* data, uint32_t strobes,
                   const std::string& what);
  int32_t access(bool write, uint32_t offset, uint8_t* bytes, size_t size);
  // Gives the host thread the sentence of the code it is about to get.
  int32_t failing(int32_t code, const std::string& why);

  const KavrelSimHost* host_;
  KavrelSimPort* port_;
  RtlConfig config_;

  std::mutex mutex_;  // every call into the design, and what follows
  std::unique_ptr<Design> design_;
  Signal clk_, rstN_, irq_;
  AxiLiteMaster bus_;
  std::vector<StreamPort> streams_;
  std::map<uint32_t, Register> registers_;
  uint32_t declaredIrqs_ = 0;
  uint32_t lastIrqs_ = 0;
  bool tracing_ = false;
  bool live_ = false;  // the image runs: FIFOs and interrupts are served
  bool inReset_ = false;
  uint64_t cycle_ = 0;  // cycles since the image was loaded
  uint32_t sinceServed_ = 0;
  // A latched failure: the rule broken, or the register port that stopped
  // answering. Set under mutex_, text first; read without it by waiting threads.
  std::atomic<int32_t> fault_{0};
  std::string faultText_;

  // Free-running: host threads that wait sleep until the tick thread has served
  // the FIFOs again (or failed).
  void wakeWaiters();
  std::mutex wakeMutex_;
  std::condition_variable advanced_;
  std::atomic<uint64_t> served_{0};
  std::atomic<int32_t> waiting_{0};
};

}  // namespace kavrel_cosim
