/*
 * Holds the path and file helpers shared by the platform runners, and turns a kavrel run into a
 * plain runProgram call with the binary's path as first word.
 */
#include "cli_runner.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kavrel_cli_test {

std::string kavrelPath() {
  return KAVREL_CLI_PATH;
}
std::string cliBitfile() {
  return std::string(KAVREL_TOOLS_TEST_DIR) + "/bitfiles/cli.json";
}

std::string readFile(const std::string& path) {
  // Binary mode keeps line endings unchanged; a file that cannot be opened yields an empty string,
  // not an error.
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
  out << text;
  // A failed open also ends here, because it leaves the stream in a failed state.
  if (!out) throw std::runtime_error("cannot write " + path);
}

CliResult runCli(const std::vector<std::string>& args, const std::string& input,
                 const Environment& env) {
  std::vector<std::string> words{kavrelPath()};
  words.insert(words.end(), args.begin(), args.end());
  return runProgram(words, input, env);
}

}  // namespace kavrel_cli_test
