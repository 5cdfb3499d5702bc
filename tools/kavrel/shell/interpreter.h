// Reads shell commands line by line, runs them and reports failures with the line
// they came from.
#pragma once

#include <istream>

#include "shell/line_editor.h"
#include "shell/shell.h"

namespace kavrel_cli {

struct InterpreterOptions {
  bool keepGoing = false;       // go on after a failed command
  bool echo = false;            // print each command before its output
  bool endWithNewline = false;  // end the output with a line end (after a prompt)
  // The exit code tells whether the last command failed, not whether any did (a
  // terminal, where the user saw each failure as it came).
  bool statusOfLastCommand = false;
  std::string source;  // named in messages with the line: "script.txt", "stdin"; "" for none
};

class Interpreter {
 public:
  Interpreter(ShellContext& context);

  // Runs one line; false when it failed (the failure has been printed).
  bool runLine(const std::string& line, uint64_t lineNumber, const std::string& source);

  // Runs every line of in; closes a session still open at the end. Returns the
  // exit code: 0 when every command succeeded, else kExitFailure.
  int runAll(LineSource& in, const InterpreterOptions& options);

  // The words that may complete the next word of a line that begins with before:
  // commands first, then what the command's arguments name (registers, FIFOs,
  // interrupts of the session's bitfile, status names, declared targets, files).
  std::vector<std::string> completions(const std::string& before);

 private:
  ShellContext& context_;
  CommandTable table_;
};

}  // namespace kavrel_cli
