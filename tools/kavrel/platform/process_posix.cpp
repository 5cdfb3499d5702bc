#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "failure.h"
#include "platform/process.h"

namespace kavrel_cli::platform {

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

const char kLibraryFileName[] = "libKavrel.so";

void prepareStandardStreams() {}

void setEnvironment(const char* name, const std::string& value) {
  setenv(name, value.c_str(), 1);
}

void unsetEnvironment(const char* name) {
  unsetenv(name);
}

int runProgram(const std::vector<std::string>& argv) {
  std::vector<std::string> words = argv;
  std::vector<char*> pointers;
  for (std::string& w : words) pointers.push_back(w.data());
  pointers.push_back(nullptr);
  execvp(pointers[0], pointers.data());
  throw InputError("cannot run " + argv.front() + ": " + std::strerror(errno));
}

bool standardInputIsTerminal() {
  return isatty(STDIN_FILENO) != 0;
}

bool standardOutputIsTerminal() {
  return isatty(STDOUT_FILENO) != 0;
}

}  // namespace kavrel_cli::platform
