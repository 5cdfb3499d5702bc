// Ctrl-C in the interactive shell: it ends the command in progress, or clears the
// line being typed, instead of ending the process and a local target with it.
#pragma once

#include <atomic>

namespace kavrel_cli {

// Installs the SIGINT handler for the rest of the process: each SIGINT raises
// interruptFlag() and makes interruptFd() readable. Safe to call more than once.
void catchInterrupts();

// Raised by SIGINT; the shell's waits look at it between their slices.
std::atomic<bool>& interruptFlag();

// The read end of a pipe that SIGINT writes to, for poll() beside the terminal;
// -1 before catchInterrupts().
int interruptFd();

// Clears the flag and empties the pipe; true when a SIGINT had come.
bool takeInterrupt();

}  // namespace kavrel_cli
