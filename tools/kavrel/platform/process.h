// What the tool needs of its own process and of the programs it runs, with one
// implementation for POSIX systems (process_posix.cpp) and one for Windows
// (process_windows.cpp). Text is UTF-8 on both sides of this layer.
#pragma once

#include <string>
#include <vector>

namespace kavrel_cli::platform {

// The command line's arguments after the program's name, as UTF-8 text (Windows
// hands a program its narrow arguments in the code page, which loses characters).
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Sets the standard streams up before anything is written: on Windows output
// and error carry the bytes written, with no line end turned into "\r\n", as
// they do on POSIX systems (output may be a binary FIFO's elements).
void prepareStandardStreams();

// The file name of the library the tool is a client of: libKavrel.so, Kavrel.dll.
extern const char kLibraryFileName[];

// Sets or removes a variable of the environment that the programs it runs inherit.
void setEnvironment(const char* name, const std::string& value);
void unsetEnvironment(const char* name);

// Runs the program argv[0] (looked up on PATH) with the arguments argv, with this
// process's standard streams and environment, and returns its exit code. On POSIX
// systems the process becomes the program and this returns only when it cannot
// be started; on Windows the program runs as a child that this waits for. Throws
// InputError when the program cannot be started.
int runProgram(const std::vector<std::string>& argv);

// The one line of text that hands a Windows program argv: Windows gives a
// program a single command line, which its C runtime splits into arguments. An
// argument with a blank or a quote, or an empty one, is quoted; inside quotes a
// quote gets a backslash, and backslashes are doubled where they come before a
// quote (only there do they escape). Works on UTF-8 text as it is.
std::string windowsCommandLine(const std::vector<std::string>& argv);

// Whether standard input or output is an interactive terminal (a console on
// Windows: a file, a pipe or the NUL device is not one).
bool standardInputIsTerminal();
bool standardOutputIsTerminal();

}  // namespace kavrel_cli::platform
