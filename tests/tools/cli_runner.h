// Runs the kavrel binary as a user would: arguments, a standard input, and the
// exit code with everything it printed.
#pragma once

#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace kavrel_cli_test {

struct CliResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Settings of the environment for one run: "NAME=value". Every run gets its own
// empty XDG_CONFIG_HOME and XDG_STATE_HOME and no KAVREL_TARGETS_CONFIG, so that
// no file of the user's is read or written; entries here override that.
using Environment = std::vector<std::string>;

// stdin is a file holding input (empty input: an empty file, never a terminal).
CliResult runCli(const std::vector<std::string>& args, const std::string& input = "",
                 const Environment& env = {});

// Runs kavrel on a pseudo-terminal (standard input, output and error), types
// input into it, and returns what appeared there, and the exit code.
CliResult runCliOnTerminal(const std::vector<std::string>& args, const std::string& input = "",
                           const Environment& env = {});

// The same, typing each keystroke group only once the shell has prompted for it
// (the first after the first prompt, and so on), as a user at the terminal does;
// then "quit". Waits at most a few seconds for each prompt.
CliResult runCliTyped(const std::vector<std::string>& args, const std::vector<std::string>& typed,
                      const Environment& env = {});

using kavrel_test::TempFolder;

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);

// The bitfile of the tools' tests and the kavrel binary, from the build.
std::string cliBitfile();
std::string kavrelPath();

}  // namespace kavrel_cli_test
