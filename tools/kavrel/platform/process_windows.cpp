#include <windows.h>

// After windows.h, which they build on.
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "failure.h"
#include "platform/process.h"
#include "platform/windows_text.h"

namespace kavrel_cli::platform {

using kavrel_sim::platform::narrowed;
using kavrel_sim::platform::systemMessage;
using kavrel_sim::platform::widened;

namespace {

// While the program runs, Ctrl-C is the program's to handle, as it is when a
// shell waits for its command; this process waits on.
BOOL WINAPI ignoreWhileWaiting(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

void inheritable(DWORD which) {
  const HANDLE h = GetStdHandle(which);
  if (h != nullptr && h != INVALID_HANDLE_VALUE)
    SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
}

}  // namespace

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv + 1, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(narrowed(wide[i]));
  LocalFree(wide);
  return arguments;
}

const char kLibraryFileName[] = "Kavrel.dll";

void prepareStandardStreams() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

void setEnvironment(const char* name, const std::string& value) {
  // Both the system's block, which a child inherits, and the C runtime's copy,
  // which getenv reads in this process.
  SetEnvironmentVariableW(widened(name).c_str(), widened(value).c_str());
  _wputenv((widened(name) + L"=" + widened(value)).c_str());
}

void unsetEnvironment(const char* name) {
  SetEnvironmentVariableW(widened(name).c_str(), nullptr);
  _wputenv((widened(name) + L"=").c_str());
}

int runProgram(const std::vector<std::string>& argv) {
  std::wstring line = widened(windowsCommandLine(argv));
  // What this process wrote comes before what the program writes.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  inheritable(STD_INPUT_HANDLE);
  inheritable(STD_OUTPUT_HANDLE);
  inheritable(STD_ERROR_HANDLE);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child{};
  // No application name: the system looks the first word up as a shell would
  // (the program's folder, the working folder, the system's, then PATH), adding
  // ".exe" when it has no extension.
  if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &child))
    throw InputError("cannot run " + argv.front() + ": " + systemMessage(GetLastError()));
  CloseHandle(child.hThread);
  SetConsoleCtrlHandler(ignoreWhileWaiting, TRUE);
  WaitForSingleObject(child.hProcess, INFINITE);
  SetConsoleCtrlHandler(ignoreWhileWaiting, FALSE);
  DWORD code = 1;
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hProcess);
  return static_cast<int>(code);
}

bool standardInputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

bool standardOutputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

}  // namespace kavrel_cli::platform
