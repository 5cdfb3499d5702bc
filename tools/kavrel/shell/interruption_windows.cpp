#include <windows.h>

#include "shell/interruption.h"

namespace kavrel_cli {

namespace {

std::atomic<bool> interrupted{false};
// Set by each interrupt, so that a wait for one ends at once.
HANDLE wake = nullptr;

// The system calls this on a thread of its own; TRUE keeps the process alive,
// as the POSIX handler does.
BOOL WINAPI onControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  interrupted.store(true);
  SetEvent(wake);
  return TRUE;
}

}  // namespace

void catchInterrupts() {
  if (wake != nullptr) return;
  wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Without the event Ctrl-C ends the process, as it would anyway.
  if (wake != nullptr) SetConsoleCtrlHandler(onControl, TRUE);
}

std::atomic<bool>& interruptFlag() {
  return interrupted;
}

int interruptFd() {
  return -1;
}

bool awaitInterrupt(int milliseconds) {
  if (interrupted.load()) return true;
  if (wake == nullptr) return false;
  WaitForSingleObject(wake, static_cast<DWORD>(milliseconds));
  return interrupted.load();
}

bool takeInterrupt() {
  if (wake != nullptr) ResetEvent(wake);
  return interrupted.exchange(false);
}

}  // namespace kavrel_cli
