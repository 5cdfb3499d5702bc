// Runs the kavrel binary as a user would: arguments, a standard input, and the
// exit code with everything it printed.
#pragma once

#include <string>
#include <vector>

namespace kavrel_cli_test {

struct CliResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// stdin is a file holding input (empty input: an empty file, never a terminal).
CliResult runCli(const std::vector<std::string>& args, const std::string& input = "");

// Runs kavrel on a pseudo-terminal (standard input, output and error), types
// input into it, and returns what appeared there, and the exit code.
CliResult runCliOnTerminal(const std::vector<std::string>& args, const std::string& input = "");

// A fresh folder for one test's files, removed when the object goes away.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);

// The bitfile of the tools' tests and the kavrel binary, from the build.
std::string cliBitfile();
std::string kavrelPath();

}  // namespace kavrel_cli_test
