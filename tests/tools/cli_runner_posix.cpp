#include "cli_runner.h"

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>
#include <signal.h>
#include <termios.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace kavrel_cli_test {

const char kFolderSeparator = '/';

std::string missingFileSentence(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd >= 0) close(fd);
  return fd >= 0 ? "(the file exists)" : std::strerror(errno);
}

std::string someAbsoluteFolder() {
  return "/opt/kavrel/plugins";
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

// environ with the run's own settings: fresh XDG folders inside dir, no targets
// configuration, then env.
std::vector<std::string> environmentFor(const std::string& dir, const Environment& env) {
  std::vector<std::string> out;
  auto overridden = [&](const std::string& entry) {
    const std::string name = entry.substr(0, entry.find('=') + 1);
    for (const std::string& e : env)
      if (e.compare(0, name.size(), name) == 0) return true;
    return name == "XDG_CONFIG_HOME=" || name == "XDG_STATE_HOME=" ||
           name == "KAVREL_TARGETS_CONFIG=";
  };
  for (char** e = environ; *e != nullptr; ++e)
    if (!overridden(*e)) out.push_back(*e);
  out.push_back("XDG_CONFIG_HOME=" + dir + "/config");
  out.push_back("XDG_STATE_HOME=" + dir + "/state");
  for (const std::string& e : env) {
    auto it = std::find_if(out.begin(), out.end(), [&](const std::string& o) {
      return o.compare(0, e.find('=') + 1, e, 0, e.find('=') + 1) == 0;
    });
    if (it != out.end()) out.erase(it);
    out.push_back(e);
  }
  return out;
}

}  // namespace

CliResult runProgram(const std::vector<std::string>& words, const std::string& input,
                     const Environment& env) {
  TempFolder io;
  const std::string in = io.file("stdin"), out = io.file("stdout"), err = io.file("stderr");
  writeFile(in, input);
  std::vector<std::string> copy = words;
  std::vector<char*> argv = argvOf(copy);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  std::vector<std::string> environment = environmentFor(io.file(""), env);
  std::vector<char*> envp = argvOf(environment);
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + words[0]);
  CliResult r;
  r.exitCode = waitFor(pid);
  r.out = readFile(out);
  r.err = readFile(err);
  return r;
}

namespace {

// Starts kavrel on a new pseudo-terminal; returns its pid and the terminal's side.
pid_t startOnTerminal(const std::vector<std::string>& args, const TempFolder& io,
                      const Environment& env, int* master) {
  std::vector<std::string> words{kavrelPath()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv = argvOf(words);
  std::vector<std::string> environment = environmentFor(io.file(""), env);
  std::vector<char*> envp = argvOf(environment);
  const pid_t pid = forkpty(master, nullptr, nullptr, nullptr);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

void typeInto(int master, const std::string& typed) {
  for (size_t done = 0; done < typed.size();) {
    const ssize_t n = write(master, typed.data() + done, typed.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

// Reads what the program shows until it holds `until` (when given) or, with
// until empty, until the program has gone; waits at most timeoutMs in all.
bool readUntil(int master, std::string* shown, const std::function<bool()>& until, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char buffer[4096];
  while (!(until && until())) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{master, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      shown->append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EIO: the child has gone and closed its side of the terminal.
    return !until;
  }
  return true;
}

// Waits until the terminal is in line mode (ICANON) or not.
bool waitForMode(int master, bool lineMode, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    termios mode{};
    if (tcgetattr(master, &mode) != 0) return false;
    if (((mode.c_lflag & ICANON) != 0) == lineMode) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

bool waitForRawMode(int master, int timeoutMs) {
  return waitForMode(master, false, timeoutMs);
}

bool waitForLineMode(int master, int timeoutMs) {
  return waitForMode(master, true, timeoutMs);
}

}  // namespace

CliResult runCliOnTerminal(const std::vector<std::string>& args, const std::string& input,
                           const Environment& env) {
  TempFolder io;
  int master = -1;
  const pid_t pid = startOnTerminal(args, io, env, &master);
  // The terminal keeps what is typed until the program reads it; an end-of-file
  // character (^D) at the start of a line ends its input.
  typeInto(master, input + (input.empty() ? "" : "\x04"));
  CliResult r;
  readUntil(master, &r.out, nullptr, 20000);
  close(master);
  // A program that did not end on its own is ended, so that the test fails
  // instead of hanging.
  kill(pid, SIGKILL);
  r.exitCode = waitFor(pid);
  return r;
}

CliResult runCliTyped(const std::vector<std::string>& args, const std::vector<Keys>& typed,
                      const Environment& env, const std::string& end) {
  TempFolder io;
  int master = -1;
  const pid_t pid = startOnTerminal(args, io, env, &master);
  CliResult r;
  auto prompts = [&r] {
    size_t n = 0;
    for (size_t at = r.out.find("kavrel> "); at != std::string::npos;
         at = r.out.find("kavrel> ", at + 1))
      ++n;
    return n;
  };
  size_t prompted = 0;  // the prompts that groups were typed at
  size_t seen = 0;      // where the next group's `shown` is looked for
  bool ready = true;
  for (const Keys& keys : typed) {
    if (keys.when == Keys::When::kPrompt) {
      ready = readUntil(
          master, &r.out, [&] { return prompts() > prompted; }, 5000);
      ++prompted;
      // The line editor prompts, then takes the terminal out of line mode; keys
      // typed before that would be cooked by the terminal (a Tab kept, ^U erasing
      // the line).
      ready = ready && waitForRawMode(master, 5000);
    } else if (keys.when == Keys::When::kRunning) {
      ready = waitForLineMode(master, 5000);
    } else {
      ready = readUntil(
          master, &r.out, [&] { return r.out.find(keys.shown, seen) != std::string::npos; }, 5000);
    }
    if (!ready) break;
    seen = r.out.size();
    typeInto(master, keys.typed);
  }
  const bool lastPrompt = ready && readUntil(
                                       master, &r.out, [&] { return prompts() > prompted; }, 5000);
  // A line ends the shell: an end-of-file typed while the editor has handed the
  // terminal back to line mode for a moment would be lost, a line never is. An
  // end-of-file is typed once the editor has the terminal.
  if (lastPrompt && waitForRawMode(master, 5000)) typeInto(master, end);
  readUntil(master, &r.out, nullptr, 5000);
  close(master);
  // A shell that did not end on its own is ended, so that the test fails instead
  // of hanging.
  kill(pid, SIGKILL);
  r.exitCode = waitFor(pid);
  return r;
}

}  // namespace kavrel_cli_test
