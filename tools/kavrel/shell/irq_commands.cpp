// Shell commands for interrupts: reserve and give back a context, wait, acknowledge.
#include "failure.h"
#include "shell/shell.h"
#include "shell/targets.h"
#include "sliced_wait.h"
#include "values.h"

namespace kavrel_cli {

// reserve-irq leaves its context in c.irqContext, where wait-irq and unreserve-irq pick it up, so
// the three are meant to run in the order reserve, wait, unreserve.
void addIrqCommands(CommandTable& table) {
  table.add({"reserve-irq", "", "reserve an interrupt context for wait-irq", 0, 0,
             [](ShellContext& c, const Words&) {
               c.call("KavrelDll_ReserveIrqContext",
                      KavrelDll_ReserveIrqContext(c.requireSession().handle(), &c.irqContext));
               c.out << "interrupt context reserved\n";
             }});
  table.add({"unreserve-irq", "", "give the interrupt context back", 0, 0,
             [](ShellContext& c, const Words&) {
               c.call("KavrelDll_UnreserveIrqContext",
                      KavrelDll_UnreserveIrqContext(c.requireSession().handle(), c.irqContext));
               // Reached only when call returns; if it throws, the context stays in place.
               c.irqContext = nullptr;
               c.out << "interrupt context given back\n";
             }});
  table.add({"wait-irq", "IRQS [TIMEOUT]",
             "wait until one of IRQS is raised (names, numbers, all, mask:0xM)", 1, 2,
             [](ShellContext& c, const Words& w) {
               const KavrelSession session = c.requireSession().handle();
               const uint32_t irqs = resolveIrqs(c.model(), w[1]);
               const uint32_t timeout = w.size() > 2 ? parseTimeout(w[2]) : c.fifoTimeout;
               uint32_t asserted = 0;
               KavrelBool timedOut = 0;
               int32_t status = 0;
               // The wait is cut into slices so that an interrupt is noticed between them. The
               // function asks for another slice only while the last one timed out without an
               // error; a raised interrupt or a negative status ends the wait.
               waitInSlices(timeout, c.waitInterrupt(), [&](uint32_t slice) {
                 // Cleared for each slice, so that what is printed comes from the last one alone.
                 asserted = 0;
                 timedOut = 0;
                 status =
                     KavrelDll_WaitOnIrqs(session, c.irqContext, irqs, slice, &asserted, &timedOut);
                 return status >= 0 && timedOut;
               });
               // Checked once after the wait: inside the slices, a warning status would be printed
               // again for each of them.
               c.call("KavrelDll_WaitOnIrqs", status);
               c.out << "asserted " << describeIrqs(c.model(), asserted);
               // timedOut is the last slice's, but the message gives the whole timeout asked for.
               if (timedOut)
                 c.out << ", timed out after "
                       << (timeout == kForeverTimeout ? std::string("for ever")
                                                      : std::to_string(timeout) + " ms");
               c.out << '\n';
             }});
  table.add(
      {"ack-irq", "IRQS", "acknowledge interrupts", 1, 1, [](ShellContext& c, const Words& w) {
         const KavrelSession session = c.requireSession().handle();
         const uint32_t irqs = resolveIrqs(c.model(), w[1]);
         c.call("KavrelDll_AcknowledgeIrqs", KavrelDll_AcknowledgeIrqs(session, irqs));
         c.out << "acknowledged " << describeIrqs(c.model(), irqs) << '\n';
       }});
}

}  // namespace kavrel_cli
