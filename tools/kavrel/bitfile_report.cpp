#include "bitfile_report.h"

#include "shell/targets.h"
#include "text_table.h"

namespace kavrel_cli {

void printBitfileReport(std::ostream& out, const BitfileModel& m) {
  out << "Bitfile     " << m.origin << '\n'
      << "Image       " << m.image << '\n'
      << "Signature   " << m.signature << '\n'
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
}

}  // namespace kavrel_cli
