#include "shell/line_editor.h"

#include <editline/readline.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "shell/interruption.h"

namespace kavrel_cli {

namespace {

// libedit's completion hooks are plain functions; they reach the shell through this.
Completer* activeCompleter = nullptr;
std::vector<std::string> candidates;

char* nextCandidate(const char* text, int state) {
  static size_t index = 0;
  if (state == 0) index = 0;
  const size_t length = std::strlen(text);
  while (index < candidates.size()) {
    const std::string& c = candidates[index++];
    if (c.compare(0, length, text) == 0) return strdup(c.c_str());
  }
  return nullptr;
}

char** complete(const char* text, int start, int) {
  rl_attempted_completion_over = 1;
  if (activeCompleter == nullptr) return nullptr;
  const std::string before(rl_line_buffer, static_cast<size_t>(start));
  candidates = (*activeCompleter)(before);
  // A word that names a file is completed from the file system.
  if (candidates.size() == 1 && candidates[0] == kCompleteFileName) {
    rl_attempted_completion_over = 0;
    return nullptr;
  }
  return rl_completion_matches(text, nextCandidate);
}

// Set when Ctrl-C came while a line was typed: the line is ended and dropped.
bool lineCancelled = false;

// One character of the terminal for libedit, as a code point: read byte by byte
// beside the interrupt pipe, so that Ctrl-C at the prompt ends the line (libedit's
// own reading would only see an interrupted read, and end the input).
int readKey(FILE*) {
  unsigned char byte = 0;
  while (true) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {interruptFd(), POLLIN, 0}};
    if (poll(fds, fds[1].fd >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (fds[1].revents & POLLIN) {
      takeInterrupt();
      lineCancelled = true;
      return '\n';
    }
    const ssize_t n = read(STDIN_FILENO, &byte, 1);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return -1;
    break;
  }
  // The continuation bytes of a UTF-8 sequence follow at once.
  const int more = byte >= 0xF0 && byte < 0xF8 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
  int code = more == 3 ? byte & 0x07 : more == 2 ? byte & 0x0F : more == 1 ? byte & 0x1F : byte;
  for (int i = 0; i < more; ++i) {
    unsigned char next = 0;
    if (read(STDIN_FILENO, &next, 1) != 1 || (next & 0xC0) != 0x80) return byte;
    code = (code << 6) | (next & 0x3F);
  }
  return code;
}

bool makeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    if (mkdir(path.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

EditedLines::EditedLines(std::string prompt, std::string historyPath, Completer completer)
    : prompt_(std::move(prompt)), historyPath_(std::move(historyPath)) {
  static Completer held;
  held = std::move(completer);
  activeCompleter = &held;
  rl_readline_name = "kavrel";
  rl_attempted_completion_function = complete;
  // Read before the first readline(), which sets libedit up: the shell handles
  // SIGINT itself, and reads the keys beside its interrupt pipe.
  rl_catch_signals = 0;
  rl_getc_function = readKey;
  stifle_history(1000);
  if (!historyPath_.empty()) {
    // Created owner-only before libedit writes it: commands may name private paths.
    const int fd = open(historyPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      close(fd);
      read_history(historyPath_.c_str());
    } else {
      historyPath_.clear();
    }
  }
}

EditedLines::~EditedLines() {
  activeCompleter = nullptr;
}

bool EditedLines::next(std::string* line) {
  takeInterrupt();  // a Ctrl-C that came while no line was read has had its effect
  lineCancelled = false;
  char* text = readline(prompt_.c_str());
  if (text == nullptr) return false;
  *line = lineCancelled ? "" : text;
  std::free(text);
  const bool blank = line->find_first_not_of(" \t") == std::string::npos;
  if (!blank && *line != previous_) {
    add_history(line->c_str());
    previous_ = *line;
    if (!historyPath_.empty()) write_history(historyPath_.c_str());
  }
  return true;
}

std::string shellHistoryPath() {
  std::string folder;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/')
    folder = std::string(state) + "/kavrel";
  else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
    folder = std::string(home) + "/.local/state/kavrel";
  else
    return "";
  const std::string path = folder + "/history";
  return makeFolders(path) ? path : "";
}

}  // namespace kavrel_cli
