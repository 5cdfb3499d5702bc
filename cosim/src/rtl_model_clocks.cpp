// A design with several clocks (config.clocks): each clock's edges in time order,
// and at each rising edge the handshakes of the ports that clock times.
//
// The single clock's loop (clockCycles in rtl_model.cpp) stays as it is, for its
// speed; this one handles any number of clocks. Every instant at which some clock
// has an edge is one evaluation: the handshakes of the clocks that rise are
// sampled before it, every clock with an edge then changes at once, and those
// ports are driven after it, as hardware sees simultaneous edges.
#include <limits>

#include "rtl_model.h"
#include "signal_access.h"

namespace kavrel_cosim {

void RtlModel::bindClocks(const std::map<std::string, std::pair<bool, size_t>>& streams,
                          std::string* missing, std::string* wrong, std::string* why) {
  auto need = [&](const std::string& name) {
    Signal s = design_->port(name);
    if (!s)
      *missing += (missing->empty() ? "" : " ") + name;
    else if (s.bits != 1)
      *wrong +=
          (wrong->empty() ? "" : ", ") + name + " has " + std::to_string(s.bits) + " bits, not 1";
    return s;
  };
  std::vector<bool> inTimed(inbound_.size()), outTimed(outbound_.size());
  bool busTimed = false;
  for (size_t c = 0; c < config_.clocks.size(); ++c) {
    const ClockConfig& config = config_.clocks[c];
    ClockDomain d;
    d.clk = need(config.name);
    d.rst = need(config.reset);
    d.hz = config.hz;
    for (const std::string& port : config.ports) {
      if (port == "s_axil") {
        d.bus = busTimed = true;
        continue;
      }
      const auto it = streams.find(port);
      if (it == streams.end()) {
        if (why->empty())
          *why = "config.clocks[" + std::to_string(c) + "].ports: " + port +
                 " is neither s_axil nor a FIFO of the bitfile";
        continue;
      }
      const auto [toHost, index] = it->second;
      (toHost ? d.out : d.in).push_back(index);
      (toHost ? outTimed : inTimed)[index] = true;
    }
    if (d.hz > config_.clocks[fastest_].hz) fastest_ = c;
    domains_.push_back(std::move(d));
  }
  // What no clock names, the first clock times.
  ClockDomain& first = domains_.front();
  first.bus = first.bus || !busTimed;
  for (size_t i = 0; i < inTimed.size(); ++i)
    if (!inTimed[i]) first.in.push_back(i);
  for (size_t i = 0; i < outTimed.size(); ++i)
    if (!outTimed[i]) first.out.push_back(i);
}

uint64_t RtlModel::clockDomains(uint64_t n, bool ports, bool dump) {
  Design& design = *design_;
  const Design::EvalStep eval = design.evalStep();
  const MaskedPort irq = ports && live_ && irq_ ? MaskedPort(irq_, declaredIrqs_) : MaskedPort();
  const ClockDomain* const fastest = &domains_[fastest_];
  const uint64_t first = cycle_;
  uint64_t done = 0;
  while (done < n) {
    uint64_t now = std::numeric_limits<uint64_t>::max();
    for (const ClockDomain& d : domains_) now = std::min(now, d.at);
    // Before the rising edges at this instant: the handshakes that happen at them.
    bool broken = false, rising = false;
    if (ports) {
      for (ClockDomain& d : domains_) {
        if (d.at != now || !d.rises()) continue;
        rising = true;
        if (d.bus && bus_.bound()) {
          const char* rule = nullptr;
          if (bus_.busy())
            bus_.sample(&rule);
          else
            rule = bus_.sampleIdle();
          if (rule != nullptr) {
            cycle_ = first + done;
            breakRule("s_axil", rule, AxiLiteMaster::remedy(rule));
            broken = true;
          }
        }
        for (size_t i : d.in) inbound_[i].sample();
        for (size_t i : d.out) {
          if (const char* rule = outbound_[i].sample()) {
            cycle_ = first + done;
            breakRule(outbound_[i].name(), rule);
            broken = true;
          }
        }
      }
      if (rising && irq) {
        const uint32_t level = irq.read();
        if (level != lastIrqs_) irqsChanged(level);
      }
    }
    // Every edge of this instant at once.
    for (ClockDomain& d : domains_)
      if (d.at == now) setFlag(d.clk, d.rises());
    eval();
    if (dump) design.dumpTrace(now);
    bool fastestRose = false;
    for (ClockDomain& d : domains_) {
      if (d.at != now) continue;
      if (d.rises() && ports) {
        // After the rising edge: what the ports carry to the next one.
        if (d.bus && bus_.bound()) bus_.drive();
        for (size_t i : d.in) inbound_[i].drive();
        for (size_t i : d.out) outbound_[i].drive();
      }
      fastestRose = fastestRose || (&d == fastest && d.rises());
      d.next();
    }
    if (fastestRose) cycle_ = first + ++done;
    if (broken) break;
  }
  return done;
}

void RtlModel::resetDomains() {
  // Every clock gets resetCycles cycles of its own with its reset low: the
  // slowest needs the most cycles of the fastest.
  uint64_t slowest = domains_[fastest_].hz;
  for (const ClockDomain& d : domains_) slowest = std::min(slowest, d.hz);
  const uint64_t ratio = (domains_[fastest_].hz + slowest - 1) / slowest;
  for (ClockDomain& d : domains_) writeBits(d.rst, 0);
  clockDomains(uint64_t{config_.resetCycles} * ratio + 1, false, dumping());
  for (ClockDomain& d : domains_) writeBits(d.rst, 1);
}

}  // namespace kavrel_cosim
