// A Verilated top module as a Design, and the plugin entry point of a model
// library. kavrel_add_rtl_model generates one source per model, from the model's
// header, that lists the top's ports and says
//   KAVREL_RTL_MODEL(Vmy_top, "my_top", kavrelRtlPorts, threads, eval)
// Each port is bound to the model's member itself, so nothing of the design has
// to be public to Verilator, which would keep it from optimising those signals.
// eval gives the model's evaluation as a plain function and its argument, or is
// nullptr for the model's eval().
#pragma once

#include <verilated.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#if VM_TRACE_FST
#include <verilated_fst_c.h>
#elif VM_TRACE
#include <verilated_vcd_c.h>
#endif

#include "kavrel_cosim/design.h"

namespace kavrel_cosim {

// A port of the top module: its name and where the model keeps it.
struct NamedPort {
  const char* name;
  Signal signal;
};

template <typename Top>
class VerilatedDesign final : public Design {
 public:
  using PortTable = std::vector<NamedPort> (*)(Top&);
  using EvalFunction = EvalStep (*)(Top&);

  // threads: the threads the model was verilated for. The adapter calls the model
  // from one thread at a time; a model built for more runs its own workers, and
  // one built for one would otherwise keep a pool of idle workers per model.
  VerilatedDesign(PortTable ports, unsigned threads, EvalFunction eval) : eval_(eval) {
    context_.threads(std::max(1u, threads));
    context_.traceEverOn(VM_TRACE != 0);
    top_ = std::make_unique<Top>(&context_, "TOP");
    ports_ = ports(*top_);
  }
  ~VerilatedDesign() override {
    closeTrace();
    top_->final();
  }

  Signal port(const std::string& name) override {
    for (const NamedPort& p : ports_)
      if (name == p.name) return p.signal;
    return {};
  }

  void eval() override { top_->eval(); }
  EvalStep evalStep() override {
    if (eval_ != nullptr) return eval_(*top_);
    return {[](void* top) { static_cast<Top*>(top)->eval(); }, top_.get()};
  }

  bool openTrace(const std::string& path, std::string* why) override {
#if VM_TRACE
    closeTrace();
    trace_ = std::make_unique<Trace>();
    top_->trace(trace_.get(), 99);
    trace_->open(path.c_str());
    if (!trace_->isOpen()) {
      trace_.reset();
      *why = path + ": cannot be written";
      return false;
    }
    return true;
#else
    (void)path;
    *why = "the design was built without TRACE";
    return false;
#endif
  }

  void dumpTrace(uint64_t time) override {
#if VM_TRACE
    if (trace_) trace_->dump(time);
#else
    (void)time;
#endif
  }

  void closeTrace() override {
#if VM_TRACE
    if (trace_) trace_->close();
    trace_.reset();
#endif
  }

  const char* traceFormat() const override {
#if VM_TRACE_FST
    return ".fst";
#elif VM_TRACE
    return ".vcd";
#else
    return "";
#endif
  }

 private:
#if VM_TRACE_FST
  using Trace = VerilatedFstC;
#elif VM_TRACE
  using Trace = VerilatedVcdC;
#endif
  VerilatedContext context_;
  EvalFunction eval_;
  std::unique_ptr<Top> top_;
  std::vector<NamedPort> ports_;
#if VM_TRACE
  std::unique_ptr<Trace> trace_;
#endif
};

}  // namespace kavrel_cosim

#define KAVREL_RTL_MODEL(Top, name, ports, threads, eval)                              \
  static std::unique_ptr<kavrel_cosim::Design> kavrelRtlMakeDesign() {                 \
    return std::make_unique<kavrel_cosim::VerilatedDesign<Top>>(ports, threads, eval); \
  }                                                                                    \
  KAVREL_SIM_PLUGIN_ENTRY {                                                            \
    return simVersion >= KAVREL_SIM_PLUGIN_VERSION                                     \
               ? kavrel_cosim::rtlModel(kavrelRtlMakeDesign, name)                     \
               : nullptr;                                                              \
  }
