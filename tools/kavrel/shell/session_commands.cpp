// Shell commands for the session and its image: open, close, run, abort, reset,
// download, state, info, and the small helpers timeout, sleep, echo and quit.
#include <algorithm>
#include <chrono>
#include <thread>

#include "bitfile_report.h"
#include "failure.h"
#include "shell/shell.h"
#include "shell/targets.h"
#include "target_clock.h"
#include "sliced_wait.h"
#include "target_listing.h"
#include "values.h"

namespace kavrel_cli {

namespace {

// Words are counted with the command itself at 0, so the attribute of "close 1" is at index 1 and
// that of "open" at index 4. A line too short to hold one gives 0, which is then passed on like a
// typed 0.
uint32_t attributeArgument(const Words& w, size_t index) {
  if (w.size() <= index) return 0;
  return static_cast<uint32_t>(parseUnsigned(w[index], 0xFFFFFFFFu, "an attribute"));
}

// The text starts with a blank because the state command appends it straight to the number.
std::string stateName(uint32_t state) {
  return " (" + imageStateName(state) + " on the simulated target)";
}

// The session is stored in the context and announced before its open status goes to call. A
// warning is therefore printed after the "opened" line, and an error status thrown by call leaves
// c.session set.
void openSession(ShellContext& c, const Words& w) {
  if (c.session) throw UsageError("a session is open already; close it first");
  // A "-" keeps the signature's place so that an attribute can follow: "open a.bit T - 1" gives a
  // null signature and attribute 1. The pointer borrows the text of w[3] and is valid only as long
  // as w is.
  const char* signature = w.size() > 3 && w[3] != "-" ? w[3].c_str() : nullptr;
  const uint32_t attribute = attributeArgument(w, 4);
  // A target's clock has to be chosen before its first open, so this comes before the Session is
  // constructed. An empty c.clock leaves the target's clock as it is.
  if (!c.clock.empty()) TargetClock(w[2]).choose(c.clock == "virtual");
  c.session = std::make_unique<Session>(w[1], w[2], signature, attribute);
  // Both belong to one session. close leaves configuredDepth alone, so without the clear here the
  // new session would start with the FIFO depths configured in the last one.
  c.irqContext = nullptr;
  c.configuredDepth.clear();
  c.out << "opened " << w[2] << " with " << w[1] << ", session " << hex(c.session->handle(), 8)
        << '\n';
  c.call("KavrelDll_Open", c.session->openStatus());
}

// The session is moved out of the context before the close is tried, so c.session is empty
// whatever happens next. Even when call throws on the close status, a following open is accepted,
// and the local pointer destroys the Session on the way out.
void closeSession(ShellContext& c, const Words& w) {
  std::unique_ptr<Session> session = std::move(c.session);
  if (!session) throw UsageError("no session is open");
  c.irqContext = nullptr;
  c.call("KavrelDll_Close", session->close(attributeArgument(w, 1)));
  c.out << "closed\n";
}

// Pauses or resumes the waveform traces of the session's image, such as an RTL
// design's, so that a long run traces only the part that matters.
void setWaveforms(ShellContext& c, const Words& w) {
  if (w[1] != "on" && w[1] != "off") throw UsageError("waves takes on or off, not " + w[1]);
  const Session& s = c.requireSession();
  // Two outcomes are kept apart: no value means that the process has no simulated target to ask,
  // while a code means that the function ran, and check judges it.
  const std::optional<int32_t> code = simSetWaveforms(s.resource(), w[1] == "on");
  if (!code) throw InputError("waves: the session's target is not a simulated one");
  check("kavrelsim_setWaveforms", *code);
  c.out << "waveforms " << w[1] << '\n';
}

void showInfo(ShellContext& c, const Words&) {
  Session& s = c.requireSession();
  // Without a model there is nothing to report, so the session's own account of why it has none
  // becomes the error.
  if (s.model() == nullptr) throw InputError(s.modelProblem());
  printBitfileReport(c.out, *s.model());
}

}  // namespace

// The two numbers in an entry are the fewest and the most arguments, not counting the command
// word. Handlers that read w[1] or w[2] without looking at the size depend on that minimum being
// enforced before they run.
void addSessionCommands(CommandTable& table) {
  table.add({"open", "BITFILE RESOURCE [SIGNATURE|- [ATTRIBUTE]]",
             "open a session on RESOURCE with the image of BITFILE", 2, 4, openSession});
  table.add({"close", "[ATTRIBUTE]", "close the session", 0, 1, closeSession});
  table.add({"run", "[ATTRIBUTE]", "run the image", 0, 1, [](ShellContext& c, const Words& w) {
               // requireSession is evaluated as an argument, so without a session the UsageError
               // comes before the export is reached. An error status throws inside call, so the
               // comparison below only has to tell success from a warning.
               const int32_t s = c.call("KavrelDll_Run", KavrelDll_Run(c.requireSession().handle(),
                                                                       attributeArgument(w, 1)));
               c.out << (s == kStatusRunWarning ? "was running already\n" : "running\n");
             }});
  table.add({"abort", "", "abort the image", 0, 0, [](ShellContext& c, const Words&) {
               c.call("KavrelDll_Abort", KavrelDll_Abort(c.requireSession().handle()));
               c.out << "aborted\n";
             }});
  table.add({"reset", "", "reset the image", 0, 0, [](ShellContext& c, const Words&) {
               c.call("KavrelDll_Reset", KavrelDll_Reset(c.requireSession().handle()));
               c.out << "reset\n";
             }});
  table.add(
      {"download", "", "download the image to the target", 0, 0, [](ShellContext& c, const Words&) {
         c.call("KavrelDll_Download", KavrelDll_Download(c.requireSession().handle()));
         // Reached only when call has not thrown, so a failed download keeps the recorded depths.
         c.configuredDepth.clear();  // a download gives the FIFOs their bitfile depths
         c.out << "downloaded\n";
       }});
  table.add({"state", "", "show the image's state", 0, 0, [](ShellContext& c, const Words&) {
               uint32_t state = 0;
               c.call("KavrelDll_GetFpgaViState",
                      KavrelDll_GetFpgaViState(c.requireSession().handle(), &state));
               c.out << "state = " << state << stateName(state) << '\n';
             }});
  table.add({"info", "", "show the registers, FIFOs and interrupts of the session's bitfile", 0, 0,
             showInfo});
  table.add({"waves", "on|off", "resume or pause the waveform traces of the image (RTL designs)", 1,
             1, setWaveforms});
  table.add({"targets", "", "list the targets of this process and the declared ones", 0, 0,
             [](ShellContext& c, const Words&) { printTargetTable(c.out, listLocalTargets()); }});
  table.add({"timeout", "MILLISECONDS|forever",
             "set the timeout of FIFO transfers, streams and interrupt waits", 1, 1,
             [](ShellContext& c, const Words& w) {
               // The text is parsed before the assignment completes, so a word that parseTimeout
               // rejects by throwing leaves the old timeout in force.
               c.fifoTimeout = parseTimeout(w[1]);
               c.out << "FIFO timeout " << w[1] << '\n';
             }});
  table.add({"sleep", "MILLISECONDS", "wait", 1, 1, [](ShellContext& c, const Words& w) {
               // The end is fixed once, so time lost between slices does not add up over a long
               // sleep. The limit of 3600000 ms is one hour.
               const auto until =
                   std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(parseUnsigned(w[1], 3600000, "a sleep"));
               // In slices, so that Ctrl-C ends it.
               while (std::chrono::steady_clock::now() < until) {
                 // Looked at before each slice, so a flag that is already raised ends the command
                 // without sleeping. With no flag the sleep runs to its end.
                 if (c.interrupt != nullptr && c.interrupt->load()) throw WaitCancelled();
                 // A slice is half of kWaitSliceMs, 50 ms, and min cuts the last one short: a
                 // sleep of 120 ms is made as about 50, 50 and 20.
                 std::this_thread::sleep_until(
                     std::min(until, std::chrono::steady_clock::now() +
                                         std::chrono::milliseconds(kWaitSliceMs / 2)));
               }
             }});
  table.add({"radix", "dec|hex|both", "show integer values in decimal, hexadecimal or both", 1, 1,
             [](ShellContext& c, const Words& w) {
               const std::optional<Radix> radix = radixNamed(w[1]);
               if (!radix) throw UsageError("the radix is dec, hex or both, not \"" + w[1] + "\"");
               c.radix = *radix;
               c.out << "integers in " << w[1] << '\n';
             }});
  table.add({"echo", "TEXT...", "print the text", 0, SIZE_MAX, [](ShellContext& c, const Words& w) {
               // Words are joined by one blank, however many separated them on the line; blanks
               // inside a quoted word survive. Without arguments the loop does nothing and an
               // empty line is printed.
               for (size_t i = 1; i < w.size(); ++i) c.out << (i > 1 ? " " : "") << w[i];
               c.out << '\n';
             }});
  // Both words get the same handler, which only raises quitRequested. It closes nothing itself;
  // the session stays in the context until the code that reads the flag acts or the context is
  // destroyed.
  for (const char* word : {"quit", "exit"})
    table.add({word, "", "close the session and leave", 0, 0,
               [](ShellContext& c, const Words&) { c.quitRequested = true; }});
}

}  // namespace kavrel_cli
