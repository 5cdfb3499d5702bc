#include "shell/interpreter.h"

#include <iostream>
#include <limits>

#include "failure.h"
#include "shell/tokens.h"
#include "status_table.h"

namespace kavrel_cli {

Session& ShellContext::requireSession() {
  if (!session) throw UsageError("no session is open; open one with: open BITFILE RESOURCE");
  return *session;
}

const BitfileModel* ShellContext::model() {
  return session ? session->model() : nullptr;
}

int32_t ShellContext::call(const char* exportName, int32_t status) {
  lastStatus = status;
  check(exportName, status);
  if (status > 0) out << warningText(exportName, status) << '\n';
  return status;
}

void CommandTable::add(ShellCommand command) {
  commands_.push_back(std::move(command));
}

const ShellCommand* CommandTable::find(const std::string& word) const {
  for (const ShellCommand& c : commands_)
    if (c.word == word) return &c;
  return nullptr;
}

std::string usageOf(const ShellCommand& command) {
  return "usage: " + command.word + (command.arguments.empty() ? "" : " " + command.arguments);
}

void runCommand(const CommandTable& table, ShellContext& context, const Words& words) {
  const ShellCommand* command = table.find(words[0]);
  if (command == nullptr)
    throw UsageError("unknown command \"" + words[0] + "\"; \"help\" lists the commands");
  const size_t args = words.size() - 1;
  if (args < command->minArgs || args > command->maxArgs) throw UsageError(usageOf(*command));
  context.lastStatus = 0;
  command->run(context, words);
}

namespace {

// Commands that need the table itself.
void addTableCommands(CommandTable& table) {
  table.add({"help", "[COMMAND]", "list the commands, or show how to use one", 0, 1,
             [&table](ShellContext& c, const Words& w) {
               for (const ShellCommand& command : table.all()) {
                 if (w.size() > 1 && command.word != w[1]) continue;
                 std::string head = command.word + " " + command.arguments;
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
                   want = static_cast<int32_t>(std::stol(w[1], &used, 0));
                   if (used != w[1].size()) throw std::invalid_argument(w[1]);
                 } catch (const std::logic_error&) {
                   throw UsageError("\"" + w[1] + "\" is neither a status code nor a status name");
                 }
               }
               int32_t got = 0;
               const Words inner(w.begin() + 2, w.end());
               try {
                 runCommand(table, c, inner);
                 got = c.lastStatus;
               } catch (const ExportFailure& e) {
                 got = e.code();
               }
               c.lastStatus = 0;
               if (got != want)
                 throw InputError("expected " + describeStatus(want) + ", got " +
                                  describeStatus(got));
               c.out << "got " << describeStatus(got) << " as expected\n";
             }});
}

}  // namespace

Interpreter::Interpreter(ShellContext& context) : context_(context) {
  addSessionCommands(table_);
  addRegisterCommands(table_);
  addFifoCommands(table_);
  addIrqCommands(table_);
  addTableCommands(table_);
}

bool Interpreter::runLine(const std::string& line, uint64_t lineNumber, const std::string& source) {
  // Line 0 is the open that the command line asked for.
  const std::string where =
      lineNumber == 0 ? source + ": " : source + ":" + std::to_string(lineNumber) + ": ";
  try {
    const Words words = tokenize(line);
    if (words.empty()) return true;
    runCommand(table_, context_, words);
    return true;
  } catch (const ExportFailure& e) {
    context_.err << where << "error: " << e.what() << '\n';
  } catch (const InputError& e) {
    context_.err << where << "error: " << e.what() << '\n';
  } catch (const UsageError& e) {
    context_.err << where << e.what() << '\n';
  } catch (const std::exception& e) {
    context_.err << where << "error: " << e.what() << '\n';
  }
  return false;
}

int Interpreter::runAll(std::istream& in, const InterpreterOptions& options) {
  bool failed = false;
  std::string line;
  uint64_t number = 0;
  while (true) {
    if (options.prompt) context_.out << "kavrel> " << std::flush;
    if (!std::getline(in, line)) break;
    ++number;
    if (options.echo) context_.out << "> " << line << '\n';
    if (!runLine(line, number, options.source)) {
      failed = true;
      if (!options.keepGoing) break;
    }
    if (context_.quitRequested) break;
  }
  if (options.prompt) context_.out << '\n';
  if (context_.session && context_.session->isOpen()) {
    if (!runLine("close", number + 1, options.source)) failed = true;
  }
  return failed ? kExitFailure : 0;
}

}  // namespace kavrel_cli
