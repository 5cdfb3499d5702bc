// Reads shell commands line by line, runs them and reports failures with the line
// they came from.
#pragma once

#include <istream>

#include "shell/shell.h"

namespace kavrel_cli {

struct InterpreterOptions {
  bool prompt = false;     // print "kavrel> " before each line (a terminal)
  bool keepGoing = false;  // go on after a failed command
  bool echo = false;       // print each command before its output
  std::string source;      // named in messages: "script.txt", "stdin"
};

class Interpreter {
 public:
  Interpreter(ShellContext& context);

  // Runs one line; false when it failed (the failure has been printed).
  bool runLine(const std::string& line, uint64_t lineNumber, const std::string& source);

  // Runs every line of in; closes a session still open at the end. Returns the
  // exit code: 0 when every command succeeded, else kExitFailure.
  int runAll(std::istream& in, const InterpreterOptions& options);

 private:
  ShellContext& context_;
  CommandTable table_;
};

}  // namespace kavrel_cli
