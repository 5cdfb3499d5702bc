#include <windows.h>

#include <algorithm>
#include <stdexcept>

#include "cli_runner.h"
#include "platform/process.h"
#include "platform/windows_text.h"

namespace kavrel_cli_test {

using kavrel_sim::platform::narrowed;
using kavrel_sim::platform::widened;

const char kFolderSeparator = '\\';

std::string missingFileSentence(const std::string& path) {
  const HANDLE h = CreateFileW(widened(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return kavrel_sim::platform::systemMessage(GetLastError());
  CloseHandle(h);
  return "(the file exists)";
}

std::string someAbsoluteFolder() {
  return "C:\\kavrel\\plugins";
}

namespace {

HANDLE inheritableFile(const std::string& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE h = CreateFileW(widened(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
  return h;
}

bool sameName(const std::string& entry, const std::string& other) {
  const std::string a = entry.substr(0, entry.find('=', 1) + 1);
  const std::string b = other.substr(0, other.find('=', 1) + 1);
  return _stricmp(a.c_str(), b.c_str()) == 0;
}

// This process's environment with the run's own settings, as a block of wide
// text: fresh configuration and state folders inside dir (APPDATA is where the
// Windows build keeps its configuration, and follows XDG_CONFIG_HOME when a test
// names that), no targets configuration, then env.
std::wstring environmentFor(const std::string& dir, const Environment& env) {
  std::vector<std::string> entries;
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* e = block; *e != L'\0'; e += wcslen(e) + 1) entries.push_back(narrowed(e));
  FreeEnvironmentStringsW(block);
  Environment settings{"XDG_CONFIG_HOME=" + dir + "\\config", "XDG_STATE_HOME=" + dir + "\\state",
                       "APPDATA=" + dir + "\\config", "KAVREL_TARGETS_CONFIG="};
  for (const std::string& e : env) {
    settings.push_back(e);
    if (sameName(e, "XDG_CONFIG_HOME=")) settings.push_back("APPDATA" + e.substr(e.find('=')));
  }
  for (const std::string& s : settings) {
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const std::string& e) { return sameName(e, s); }),
                  entries.end());
    if (s.back() != '=') entries.push_back(s);
  }
  std::wstring out;
  for (const std::string& e : entries) out += widened(e) + L'\0';
  return out + L'\0';
}

CliResult runOnce(const std::vector<std::string>& words, const std::string& input,
                  const Environment& env) {
  TempFolder io;
  const std::string in = io.file("stdin"), out = io.file("stdout"), err = io.file("stderr");
  writeFile(in, input);
  std::wstring line = widened(kavrel_cli::platform::windowsCommandLine(words));
  std::wstring environment = environmentFor(io.path(), env);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inheritableFile(in, GENERIC_READ, OPEN_EXISTING);
  startup.hStdOutput = inheritableFile(out, GENERIC_WRITE, CREATE_ALWAYS);
  startup.hStdError = inheritableFile(err, GENERIC_WRITE, CREATE_ALWAYS);
  PROCESS_INFORMATION child{};
  const BOOL started =
      CreateProcessW(widened(words[0]).c_str(), &line[0], nullptr, nullptr, TRUE,
                     CREATE_UNICODE_ENVIRONMENT, &environment[0], nullptr, &startup, &child);
  CloseHandle(startup.hStdInput);
  CloseHandle(startup.hStdOutput);
  CloseHandle(startup.hStdError);
  if (!started) throw std::runtime_error("cannot start " + words[0]);
  CloseHandle(child.hThread);
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hProcess);
  CliResult r;
  r.exitCode = static_cast<int>(code);
  r.out = readFile(out);
  r.err = readFile(err);
  return r;
}

}  // namespace

// Under Wine a process now and then cannot start at all: the address of the
// shared user data is taken already, Wine says so (its error channel of memory,
// which cmake/windows/wine-run turns on) and the program never runs. Only then is
// it started again (docs/windows.md).
CliResult runProgram(const std::vector<std::string>& words, const std::string& input,
                     const Environment& env) {
  CliResult r;
  for (int run = 0; run < 3; ++run) {
    r = runOnce(words, input, env);
    const bool notStarted = r.exitCode == 1 && r.out.empty() &&
                            r.err.find("failed to map the shared user data") != std::string::npos;
    if (!notStarted) break;
  }
  return r;
}

}  // namespace kavrel_cli_test
