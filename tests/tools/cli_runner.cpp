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
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace kavrel_cli_test
