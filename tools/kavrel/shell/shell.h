// The shell's state and its table of commands. Each group of commands lives in a
// file of its own and adds itself to the table.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "session.h"
#include "values.h"

namespace kavrel_cli {

using Words = std::vector<std::string>;  // words[0] is the command

class ShellContext {
 public:
  ShellContext(std::ostream& out, std::ostream& err) : out(out), err(err) {}

  std::ostream& out;
  std::ostream& err;
  std::unique_ptr<Session> session;
  uint32_t fifoTimeout = 5000;  // milliseconds, for FIFO transfers and streams
  KavrelIrqContext irqContext = nullptr;
  std::map<uint32_t, size_t> configuredDepth;  // FIFO number -> depth set by configure
  bool quitRequested = false;
  // Raised by Ctrl-C in an interactive shell: the waits of a command give up in
  // their next slice with WaitCancelled. nullptr where Ctrl-C ends the process.
  const std::atomic<bool>* interrupt = nullptr;
  std::string clock;             // "wall" or "virtual" for the targets it opens, or "" to leave it
  Radix radix = Radix::Decimal;  // how integer values are shown

  // The flag a wait of the open session looks at between its slices: interrupt,
  // or nullptr on a virtual clock, where a wait is one call (slices of wall time
  // would end it before its virtual deadline).
  const std::atomic<bool>* waitInterrupt();

  // The open session, or a UsageError that says how to open one.
  Session& requireSession();
  // The bitfile model of the open session, or nullptr.
  const BitfileModel* model();

  // Checks the status of an export: an error throws ExportFailure, a warning is
  // printed. Returns the status and keeps it as the command's status.
  int32_t call(const char* exportName, int32_t status);
  int32_t lastStatus = 0;
};

struct ShellCommand {
  std::string word;
  std::string arguments;  // "REGISTER VALUE..."
  std::string help;       // one line
  size_t minArgs = 0;
  size_t maxArgs = 0;  // SIZE_MAX for any number
  std::function<void(ShellContext&, const Words&)> run;
};

class CommandTable {
 public:
  void add(ShellCommand command);
  const ShellCommand* find(const std::string& word) const;
  const std::vector<ShellCommand>& all() const { return commands_; }
  std::vector<std::string> words() const;

 private:
  std::vector<ShellCommand> commands_;
};

// "usage: read REGISTER"
std::string usageOf(const ShellCommand& command);

void addSessionCommands(CommandTable& table);
void addRegisterCommands(CommandTable& table);
void addFifoCommands(CommandTable& table);
void addIrqCommands(CommandTable& table);
void addClockCommands(CommandTable& table);

// Runs one tokenised line; throws what the command throws. expect and help need the
// table, so it is passed along.
void runCommand(const CommandTable& table, ShellContext& context, const Words& words);

}  // namespace kavrel_cli
