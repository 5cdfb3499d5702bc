/*
 * Keeps SIGINT from ending the process: the handler raises an atomic flag and writes a byte to a
 * pipe, so that code testing the flag and code blocked in poll() both notice. Until
 * catchInterrupts has made the pipe, awaitInterrupt returns at once with what the flag says.
 * takeInterrupt empties the pipe and lowers the flag.
 */
#include "shell/interruption.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace kavrel_cli {

namespace {

std::atomic<bool> interrupted{false};
int wakePipe[2] = {-1, -1};

static_assert(std::atomic<bool>::is_always_lock_free, "the flag is raised in a signal handler");

// errno is put back because the handler may run between a failed call and the code that reads its
// errno.
void onInterrupt(int) {
  const int saved = errno;
  interrupted.store(true);
  const char byte = 'i';
  // A full pipe already says that SIGINT came.
  [[maybe_unused]] const ssize_t n = write(wakePipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

void catchInterrupts() {
  if (wakePipe[0] >= 0) return;
  // O_NONBLOCK keeps the handler from hanging on a full pipe and ends takeInterrupt's read loop
  // once the pipe is empty.
  if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    wakePipe[0] = wakePipe[1] = -1;
    return;  // Ctrl-C then ends the process, as it would anyway
  }
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
}

std::atomic<bool>& interruptFlag() {
  return interrupted;
}

int interruptFd() {
  return wakePipe[0];
}

bool awaitInterrupt(int milliseconds) {
  if (interrupted.load()) return true;
  if (wakePipe[0] < 0) return false;
  pollfd p{wakePipe[0], POLLIN, 0};
  while (poll(&p, 1, milliseconds) < 0 && errno == EINTR) {
  }
  return interrupted.load();
}

bool takeInterrupt() {
  char bytes[64];
  if (wakePipe[0] >= 0)
    while (read(wakePipe[0], bytes, sizeof bytes) > 0) {
    }
  return interrupted.exchange(false);
}

}  // namespace kavrel_cli
