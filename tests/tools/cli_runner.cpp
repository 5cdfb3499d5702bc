#include "cli_runner.h"

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace kavrel_cli_test {

std::string kavrelPath() {
  return KAVREL_CLI_PATH;
}
std::string cliBitfile() {
  return std::string(KAVREL_TOOLS_TEST_DIR) + "/bitfiles/cli.json";
}

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kavrel-cli-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

namespace {

std::vector<char*> argvOf(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return argv;
}

int waitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

CliResult runCli(const std::vector<std::string>& args, const std::string& input) {
  ScratchDir io;
  const std::string in = io.path("stdin"), out = io.path("stdout"), err = io.path("stderr");
  writeFile(in, input);
  std::vector<std::string> words{kavrelPath()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv = argvOf(words);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + words[0]);
  CliResult r;
  r.exitCode = waitFor(pid);
  r.out = readFile(out);
  r.err = readFile(err);
  return r;
}

CliResult runCliOnTerminal(const std::vector<std::string>& args, const std::string& input) {
  std::vector<std::string> words{kavrelPath()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv = argvOf(words);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The terminal keeps what is typed until the program reads it; an end-of-file
  // character (^D) at the start of a line ends its input.
  const std::string typed = input + (input.empty() ? "" : "\x04");
  for (size_t done = 0; done < typed.size();) {
    const ssize_t n = write(master, typed.data() + done, typed.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  CliResult r;
  char buffer[4096];
  while (true) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      r.out.append(buffer, static_cast<size_t>(n));
      continue;
    }
    // EIO: the child has gone and closed its side of the terminal.
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  close(master);
  r.exitCode = waitFor(pid);
  return r;
}

}  // namespace kavrel_cli_test
