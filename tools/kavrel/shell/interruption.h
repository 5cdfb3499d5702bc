// Ctrl-C in the interactive shell: it ends the command in progress, or clears the
// line being typed, instead of ending the process and a local target with it.
#pragma once

#include <atomic>

namespace kavrel_cli {

// Installs the handler of Ctrl-C for the rest of the process (SIGINT's on POSIX
// systems, a console control handler on Windows, where Ctrl-Break counts too):
// each interrupt raises interruptFlag() and wakes awaitInterrupt(). Safe to call
// more than once. interruption_posix.cpp and interruption_windows.cpp.
void catchInterrupts();

// Raised by an interrupt; the shell's waits look at it between their slices.
std::atomic<bool>& interruptFlag();

// The read end of a pipe that SIGINT writes to, for poll() beside the terminal;
// -1 before catchInterrupts(), and on Windows.
int interruptFd();

// Waits at most milliseconds for an interrupt; true when one has come (and not
// been taken yet).
bool awaitInterrupt(int milliseconds);

// Clears the flag (and the pipe); true when an interrupt had come.
bool takeInterrupt();

}  // namespace kavrel_cli
