#include "bitfile_report.h"

#include <cstdint>

#include "kavrel_providers/sim_lookup.h"

#include "printable.h"
#include "shell/targets.h"
#include "status_table.h"
#include "text_table.h"

namespace kavrel_cli {

namespace {

// Whether a session's open would load the plugin of model entry index, as the
// simulated target decides it when it is the driver in this process: a short
// verdict, and why when it would not.
struct Verdict {
  std::string brief;
  // Empty when the plugin is allowed or when nothing in this process can decide; the report then
  // prints no reason for it.
  std::string why;
};

Verdict pluginVerdict(const std::string& bitfile, size_t index) {
  using Check = int32_t (*)(const char*, uint32_t);
  using Text = const char* (*)();
  const auto check = reinterpret_cast<Check>(kavrelSimSymbol("kavrelsim_checkPlugin"));
  const auto text = reinterpret_cast<Text>(kavrelSimSymbol("kavrelsim_lastErrorText"));
  if (check == nullptr || text == nullptr) return {"the target decides when a session opens", ""};
  const int32_t code = check(bitfile.c_str(), static_cast<uint32_t>(index));
  if (code == 0) return {"allowed", ""};
  const StatusInfo* status = findStatus(code);
  return {"refused: " + std::to_string(code) + (status ? " " + std::string(status->name) : ""),
          text()};
}

}  // namespace

void printBitfileReport(std::ostream& out, const BitfileModel& m) {
  out << "Bitfile     " << printable(m.origin) << '\n'
      << "Image       " << printable(m.image) << '\n'
      << "Signature   " << printable(m.signature) << '\n'
      << "Format      version " << m.formatVersion << '\n'
      << "Interface   "
      << (m.interfaceVersion ? "version " + std::to_string(*m.interfaceVersion)
                             : std::string("the target's newest"))
      << '\n';

  out << "\nRegisters (" << m.registers.size() << ")\n";
  TextTable registers({"name", "offset>", "type", "kind", "length>"});
  for (const RegisterInfo& r : m.registers)
    registers.add({r.name, hex(r.offset), typeName(r.type), r.indicator ? "indicator" : "control",
                   std::to_string(r.length)});
  if (!registers.empty()) registers.print(out);

  out << "\nFIFOs (" << m.fifos.size() << ")\n";
  TextTable fifos({"name", "number>", "direction", "type", "element bytes>", "depth>"});
  for (const FifoInfo& f : m.fifos)
    fifos.add({f.name, std::to_string(f.number),
               f.targetToHost ? "target to host" : "host to target",
               f.composite ? "Composite" : typeName(f.type), std::to_string(f.elementSize),
               f.depth ? std::to_string(*f.depth) : "default"});
  if (!fifos.empty()) fifos.print(out);

  out << "\nInterrupts (" << m.irqs.size() << ")\n";
  TextTable irqs({"name", "number>", "mask>"});
  for (const IrqInfo& q : m.irqs)
    irqs.add({q.name, std::to_string(q.number), hex(1ull << q.number, 8)});
  if (!irqs.empty()) irqs.print(out);

  out << "\nModel (" << m.models.size() << ")\n";
  TextTable models({"kind", "details"});
  for (const ModelEntry& e : m.models) models.add({e.kind, e.details});
  if (!models.empty()) models.print(out);

  // A plugin is code that runs in the host's process: say so, and whether it may.
  TextTable code({"model", "library", "would a session load it"});
  std::string reasons;
  for (size_t i = 0; i < m.models.size(); ++i) {
    if (m.models[i].kind != "plugin") continue;
    const Verdict v = pluginVerdict(m.origin, i);
    code.add({"model[" + std::to_string(i) + "]", m.models[i].library, v.brief});
    if (!v.why.empty()) reasons += "  " + printable(v.why) + "\n";
  }
  if (!code.empty()) {
    out << "\nCode this bitfile loads\n";
    code.print(out);
    out << reasons;
  }
}

}  // namespace kavrel_cli
