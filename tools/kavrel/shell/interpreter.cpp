/*
 * Turns lines of text into shell commands, runs them against one shared ShellContext, and turns
 * the exceptions they throw into messages and a success flag. A line goes from runAll to runLine,
 * which splits it into words for runCommand; that finds the table entry, checks the number of
 * arguments and calls the entry's function. Statuses of the target pass through
 * ShellContext::call, which leaves them in lastStatus for expect to compare. Completion reads the
 * same table and matches the words typed so far against each command's argument text, so that text
 * is parsed as well as shown.
 */
#include "shell/interpreter.h"

#include <algorithm>
#include <iostream>
#include <limits>

#include "failure.h"
#include "printable.h"
#include "shell/targets.h"
#include "shell/tokens.h"
#include "sim_bridge.h"
#include "sliced_wait.h"
#include "status_table.h"
#include "suggestion.h"

namespace kavrel_cli {

Session& ShellContext::requireSession() {
  if (!session) throw UsageError("no session is open; open one with: open BITFILE RESOURCE");
  return *session;
}

// Null when the session's target runs on a virtual clock, so that a wait there gets no flag to
// watch. Without a flag or a session there is no clock to ask about, and interrupt is returned as
// it is.
const std::atomic<bool>* ShellContext::waitInterrupt() {
  if (interrupt == nullptr || !session) return interrupt;
  try {
    if (simClock(session->resource()).isVirtual) return nullptr;
  } catch (const std::exception&) {
    // A target other than the simulated one: its clock is the wall's.
  }
  return interrupt;
}

const BitfileModel* ShellContext::model() {
  return session ? session->model() : nullptr;
}

int32_t ShellContext::call(const char* exportName, int32_t status) {
  // Stored before check, which may throw, so that lastStatus holds the status either way.
  lastStatus = status;
  check(exportName, status);
  if (status > 0) out << warningText(exportName, status) << '\n';
  return status;
}

void CommandTable::add(ShellCommand command) {
  commands_.push_back(std::move(command));
}

std::vector<std::string> CommandTable::words() const {
  std::vector<std::string> words;
  for (const ShellCommand& c : commands_) words.push_back(c.word);
  return words;
}

// Points into commands_, so the result must not outlive the table; null when no word matches
// exactly.
const ShellCommand* CommandTable::find(const std::string& word) const {
  for (const ShellCommand& c : commands_)
    if (c.word == word) return &c;
  return nullptr;
}

std::string usageOf(const ShellCommand& command) {
  return "usage: " + command.word + (command.arguments.empty() ? "" : " " + command.arguments);
}

// words must hold at least the command's own word, as words[0] is read without a test. runLine
// returns early on an empty line, and expect's minimum of two arguments leaves one word for the
// inner command.
void runCommand(const CommandTable& table, ShellContext& context, const Words& words) {
  const ShellCommand* command = table.find(words[0]);
  if (command == nullptr)
    throw UsageError("unknown command \"" + words[0] + "\"" + didYouMean(words[0], table.words()) +
                     "; \"help\" lists the commands");
  const size_t args = words.size() - 1;
  // The commands index w up to their minArgs without looking; this check is what allows it.
  if (args < command->minArgs || args > command->maxArgs) throw UsageError(usageOf(*command));
  // A command that never goes through call thus counts as status 0 instead of inheriting the
  // previous command's.
  context.lastStatus = 0;
  command->run(context, words);
}

namespace {

// Commands that need the table itself.
void addTableCommands(CommandTable& table) {
  // The functions of help and expect keep a reference to table, so it must outlive them; a copied
  // table's entries would still look commands up in the first one.
  table.add({"help", "[COMMAND]", "list the commands, or show how to use one", 0, 1,
             [&table](ShellContext& c, const Words& w) {
               for (const ShellCommand& command : table.all()) {
                 if (w.size() > 1 && command.word != w[1]) continue;
                 std::string head = command.word + " " + command.arguments;
                 // Only shorter heads are padded to the column, because resize would cut a longer
                 // one.
                 if (head.size() < 44) head.resize(44, ' ');
                 c.out << "  " << head << "  " << command.help << '\n';
               }
             }});
  table.add({"expect", "STATUS COMMAND...",
             "run COMMAND and succeed only if it gives STATUS (a code or a name)", 2,
             std::numeric_limits<size_t>::max(), [&table](ShellContext& c, const Words& w) {
               int32_t want = 0;
               if (const StatusInfo* named = findStatusByName(w[1])) {
                 want = named->code;
               } else {
                 try {
                   size_t used = 0;
                   // Base 0 takes decimal, hexadecimal and octal: "0x10" is 16 and "010" is 8. For
                   // "12x" used is 2 while the size is 3, so the trailing character is refused;
                   // that exception and stol's own are logic_errors and end in the same usage
                   // message.
                   want = static_cast<int32_t>(std::stol(w[1], &used, 0));
                   if (used != w[1].size()) throw std::invalid_argument(w[1]);
                 } catch (const std::logic_error&) {
                   throw UsageError("\"" + w[1] + "\" is neither a status code nor a status name");
                 }
               }
               int32_t got = 0;
               const Words inner(w.begin() + 2, w.end());
               try {
                 // Only an ExportFailure is turned into a status. An unknown inner command or a
                 // wrong number of arguments passes through and fails the expect, whatever STATUS
                 // was asked for.
                 runCommand(table, c, inner);
                 got = c.lastStatus;
               } catch (const ExportFailure& e) {
                 got = e.code();
               }
               // The inner status has been dealt with and must not linger. In a nested expect, the
               // outer one therefore sees 0 when the inner one succeeds.
               c.lastStatus = 0;
               if (got != want)
                 throw InputError("expected " + describeStatus(want) + ", got " +
                                  describeStatus(got));
               c.out << "got " << describeStatus(got) << " as expected\n";
             }});
}

}  // namespace

// Registration order is the order in which words() lists the commands, and if two shared a word,
// find() would return the earlier one.
Interpreter::Interpreter(ShellContext& context) : context_(context) {
  addSessionCommands(table_);
  addRegisterCommands(table_);
  addFifoCommands(table_);
  addIrqCommands(table_);
  addClockCommands(table_);
  addTableCommands(table_);
}

bool Interpreter::runLine(const std::string& line, uint64_t lineNumber, const std::string& source) {
  // Line 0 is the open that the command line asked for; a terminal's lines need no
  // place, the user has just typed them.
  const std::string where = lineNumber == 0  ? source + ": "
                            : source.empty() ? ""
                                             : source + ":" + std::to_string(lineNumber) + ": ";
  try {
    const Words words = tokenize(line);
    if (words.empty()) return true;
    runCommand(table_, context_, words);
    return true;
  } catch (const WaitCancelled&) {
    // An interrupted command goes on to the return of false below, so it counts as failed.
    context_.err << where << "interrupted" << (context_.session ? "; the session stays open" : "")
                 << '\n';
  } catch (const ExportFailure& e) {
    // Messages repeat names of the bitfile and sentences of the target.
    context_.err << where << "error: " << printable(e.what()) << '\n';
  } catch (const InputError& e) {
    context_.err << where << "error: " << printable(e.what()) << '\n';
  } catch (const UsageError& e) {
    context_.err << where << printable(e.what()) << '\n';
  } catch (const std::exception& e) {
    context_.err << where << "error: " << printable(e.what()) << '\n';
  }
  return false;
}

namespace {

// Lets runAll skip lines without a command before they touch lastFailed. runLine returns true for
// such a line, so a blank line after a failure would otherwise turn the last command's status into
// success.
bool holdsCommand(const std::string& line) {
  try {
    return !tokenize(line).empty();
  } catch (const UsageError&) {
    return true;  // runLine reports it
  }
}

}  // namespace

// failed stays set once any command fails, while lastFailed follows the latest one. With
// keepGoing, a failing command followed by a good one gives kExitFailure, or 0 under
// statusOfLastCommand.
int Interpreter::runAll(LineSource& in, const InterpreterOptions& options) {
  bool failed = false;
  bool lastFailed = false;
  std::string line;
  uint64_t number = 0;
  while (in.next(&line)) {
    // Counted before blank lines are skipped, so that messages give the line's place in the input.
    ++number;
    if (options.echo) context_.out << "> " << line << '\n';
    // A blank line, a comment, or a line that Ctrl-C cleared is no command.
    if (!holdsCommand(line)) continue;
    lastFailed = !runLine(line, number, options.source);
    if (lastFailed) {
      failed = true;
      // Leaves the loop rather than the function, because an open session still has to be closed
      // below.
      if (!options.keepGoing) break;
    }
    if (context_.quitRequested) break;
  }
  if (options.endWithNewline) context_.out << '\n';
  if (context_.session && context_.session->isOpen()) {
    // A failed close counts as the last command's failure; a successful one
    // leaves the last command's status as it was.
    if (!runLine("close", number + 1, options.source)) failed = lastFailed = true;
  }
  return (options.statusOfLastCommand ? lastFailed : failed) ? kExitFailure : 0;
}

namespace {

// The placeholders of a command's arguments ("[--force] FIFO COUNT FILE [bin|csv]")
// without their brackets; a last one ending in "..." repeats.
std::vector<std::string> placeholders(const std::string& arguments) {
  std::vector<std::string> out;
  for (std::string word : tokenize(arguments)) {
    word.erase(std::remove(word.begin(), word.end(), '['), word.end());
    word.erase(std::remove(word.begin(), word.end(), ']'), word.end());
    out.push_back(word);
  }
  return out;
}

}  // namespace

// before ends where the word being typed begins. The result is not narrowed to what is typed of
// that word; nextCandidate in the POSIX line editor does that.
std::vector<std::string> Interpreter::completions(const std::string& before) {
  Words words;
  try {
    words = tokenize(before);
  } catch (const UsageError&) {
    return {};  // inside an open quote
  }
  // expect STATUS COMMAND...: the status, then the command it runs.
  size_t first = 0;
  // Steps over "expect STATUS" pairs, nested ones too. For "expect 0 read", first goes from 0 to 2
  // and the loop stops at "read"; for "expect 0", first reaches the size and the command words are
  // offered.
  while (true) {
    if (words.size() == first) return table_.words();
    if (words[first] != "expect") break;
    if (words.size() == first + 1) {
      std::vector<std::string> names;
      for (const StatusInfo& s : allStatuses()) names.push_back(s.name);
      return names;
    }
    first += 2;
  }
  const ShellCommand* command = table_.find(words[first]);
  if (command == nullptr) return {};
  if (command->word == "help") return table_.words();
  // Which placeholder the next word fills; an optional flag not typed is skipped.
  const std::vector<std::string> slots = placeholders(command->arguments);
  size_t slot = 0;
  // Replays the typed words over the placeholders. With "[--force] FIFO COUNT FILE [bin|csv]" and
  // the one argument "f0", the flag is passed over, "f0" fills FIFO and slot ends at COUNT; a
  // typed "--force" would match its own slot and leave slot at FIFO.
  for (size_t i = first + 1; i < words.size() && slot < slots.size(); ++i) {
    while (slot < slots.size() && slots[slot].rfind("--", 0) == 0 && words[i] != slots[slot])
      ++slot;
    // A repeating last placeholder keeps slot where it is, however many words follow. Comparing
    // slot + 1 first also keeps slots[slot] in range when the flag loop has run off the end, and
    // the size test keeps the subtraction from wrapping.
    const bool repeats = slot + 1 == slots.size() && slots[slot].size() > 3 &&
                         slots[slot].compare(slots[slot].size() - 3, 3, "...") == 0;
    if (!repeats) ++slot;
  }
  if (slot >= slots.size()) return {};
  std::vector<std::string> names;
  // A flag that may still be typed is offered along with the words for the placeholder after it.
  if (slots[slot].rfind("--", 0) == 0) {
    names.push_back(slots[slot]);
    if (++slot == slots.size()) return names;
  }
  // "SIGNATURE|-" is a SIGNATURE, "VALUE..." a VALUE.
  const std::string what = slots[slot].substr(0, slots[slot].find_first_of("|."));
  const BitfileModel* model = context_.model();
  auto add = [&names](const std::vector<std::string>& more) {
    names.insert(names.end(), more.begin(), more.end());
  };
  // Returned alone, dropping a flag already collected, since complete() recognises the marker only
  // as the single candidate.
  if (what == "BITFILE" || what == "FILE") return {kCompleteFileName};
  // Compares the whole slot, because what has been cut at the bar to "bin".
  if (slots[slot] == "bin|csv") add({"bin", "csv"});
  if (what == "RESOURCE") {
    try {
      if (std::optional<SimTargetList> targets = simTargets())
        for (const SimTargetRow& t : targets->targets) names.push_back(t.name);
    } catch (const ExportFailure&) {
      // A broken targets configuration shows when the open runs.
    }
  }
  if (model != nullptr) {
    if (what == "REGISTER") add(namesOf(model->registers));
    if (what == "FIFO") add(namesOf(model->fifos));
    if (what == "IRQS") {
      add(namesOf(model->irqs));
      names.push_back("all");
    }
  }
  return names;
}

}  // namespace kavrel_cli
