// A Verilated top module as a Design, and the plugin entry point of a model
// library. kavrel_add_rtl_model generates one source per model that says
//   KAVREL_RTL_MODEL(Vmy_top, "my_top")
// The top's ports are reached by name through the scope table that Verilator
// keeps for public signals (the build marks the top's signals public).
#pragma once

#include <verilated.h>
#include <verilated_syms.h>

#include <memory>
#include <string>

#if VM_TRACE_FST
#include <verilated_fst_c.h>
#elif VM_TRACE
#include <verilated_vcd_c.h>
#endif

#include "kavrel_cosim/design.h"

namespace kavrel_cosim {

template <typename Top>
class VerilatedDesign final : public Design {
 public:
  VerilatedDesign() {
    // One thread: the adapter calls the model from one thread at a time, and
    // Verilator would otherwise keep a pool of idle workers per model.
    context_.threads(1);
    context_.traceEverOn(VM_TRACE != 0);
    top_ = std::make_unique<Top>(&context_, "TOP");
  }
  ~VerilatedDesign() override {
    closeTrace();
    top_->final();
  }

  Signal port(const std::string& name) override {
    const VerilatedScope* scope = context_.scopeFind("TOP.TOP");
    if (scope == nullptr || scope->varsp() == nullptr) return {};
    auto it = scope->varsp()->find(name.c_str());
    if (it == scope->varsp()->end()) return {};
    const VerilatedVar& v = it->second;
    Signal s;
    s.data = v.datap();
    s.bits = v.dims() == 0 ? 1u : static_cast<uint32_t>(v.packed().elements());
    return s;
  }

  void eval() override { top_->eval(); }
  EvalStep evalStep() override {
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
  std::unique_ptr<Top> top_;
#if VM_TRACE
  std::unique_ptr<Trace> trace_;
#endif
};

}  // namespace kavrel_cosim

#define KAVREL_RTL_MODEL(Top, name)                                    \
  static std::unique_ptr<kavrel_cosim::Design> kavrelRtlMakeDesign() { \
    return std::make_unique<kavrel_cosim::VerilatedDesign<Top>>();     \
  }                                                                    \
  KAVREL_SIM_PLUGIN_ENTRY {                                            \
    return simVersion >= KAVREL_SIM_PLUGIN_VERSION                     \
               ? kavrel_cosim::rtlModel(kavrelRtlMakeDesign, name)     \
               : nullptr;                                              \
  }
