// Runs the kavrel binary as a user would: arguments, a standard input, and the
// exit code with everything it printed.
#pragma once

#include <string>
#include <vector>

#include "support/temp_folder.h"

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
// The same for any program: words[0] is its path.
CliResult runProgram(const std::vector<std::string>& words, const std::string& input = "",
                     const Environment& env = {});

// Runs kavrel on a pseudo-terminal (standard input, output and error), types
// input into it, and returns what appeared there, and the exit code.
CliResult runCliOnTerminal(const std::vector<std::string>& args, const std::string& input = "",
                           const Environment& env = {});

// Keys typed into the shell, and when: once the shell has prompted for them (the
// first group after the first prompt, and so on), once a command runs (the line
// editor has handed the terminal back to line mode), or once `shown` has appeared
// on the terminal after what the groups before saw.
struct Keys {
  enum class When { kPrompt, kRunning, kShown };
  Keys(const char* typed) : typed(typed) {}
  Keys(std::string typed, When when = When::kPrompt, std::string shown = "")
      : typed(std::move(typed)), when(when), shown(std::move(shown)) {}
  std::string typed;
  When when = When::kPrompt;
  std::string shown;
};

// The same, typing each keystroke group when it is due, as a user at the terminal
// does; then `end` at the last prompt. Waits at most a few seconds for each.
CliResult runCliTyped(const std::vector<std::string>& args, const std::vector<Keys>& typed,
                      const Environment& env = {}, const std::string& end = "quit\r");

using kavrel_test::TempFolder;

// What the system says of an open of path where nothing is: "No such file or
// directory", or on Windows the system's own sentence, which tells a missing
// file from a missing folder.
std::string missingFileSentence(const std::string& path);

// A folder named by an absolute path of this system, as a configuration may name
// one ("/opt/kavrel/plugins", "C:\kavrel\plugins"), and the separator the
// tool's own paths use.
std::string someAbsoluteFolder();
extern const char kFolderSeparator;

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);

// The bitfile of the tools' tests and the kavrel binary, from the build.
std::string cliBitfile();
std::string kavrelPath();

}  // namespace kavrel_cli_test
