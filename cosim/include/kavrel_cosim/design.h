// A compiled RTL design as the co-simulation adapter sees it: named ports it can
// drive and sample, one evaluation step, and an optional waveform trace.
//
// kavrel_add_rtl_model builds a Verilated top module into a plugin of the simulated
// target; verilated_design.h wraps the top in this interface and the adapter
// (rtl_model.h) turns it into a model. Nothing here depends on Verilator.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kavrel_sim/kavrel_sim_plugin.h"

namespace kavrel_cosim {

// One port of the design in the layout of a Verilated model: 1 to 8 bits in a
// uint8_t, up to 16 in a uint16_t, up to 32 in a uint32_t, up to 64 in a uint64_t,
// wider ones in little-endian uint32_t words.
struct Signal {
  void* data = nullptr;
  uint32_t bits = 0;
  explicit operator bool() const { return data != nullptr; }
};

class Design {
 public:
  virtual ~Design() = default;
  // The top module's port of that name, or an empty Signal.
  virtual Signal port(const std::string& name) = 0;
  // Settles the design after its inputs changed.
  virtual void eval() = 0;
  // The same as a plain function and its argument, for the loop that clocks the
  // design: it calls it twice a cycle, and a virtual call would look up the
  // function each time.
  struct EvalStep {
    void (*function)(void*) = nullptr;
    void* top = nullptr;
    void operator()() const { function(top); }
  };
  virtual EvalStep evalStep() = 0;
  // Starts writing a trace (FST or VCD, as the build chose) to path; false with a
  // sentence when the design was built without tracing or the file cannot be written.
  virtual bool openTrace(const std::string& path, std::string* why) = 0;
  // Adds the design's current values at time (in half clock periods) to the trace.
  virtual void dumpTrace(uint64_t time) = 0;
  virtual void closeTrace() = 0;
  // The file name ending the build's trace format writes: ".fst", ".vcd", or "".
  virtual const char* traceFormat() const = 0;
};

using DesignFactory = std::unique_ptr<Design> (*)();

// The plugin model that clocks designs made by factory; name is for messages.
const KavrelSimModel* rtlModel(DesignFactory factory, const char* name);

}  // namespace kavrel_cosim
