#include <windows.h>

#include <iostream>

#include "platform/windows_text.h"
#include "shell/interruption.h"
#include "shell/line_editor.h"

namespace kavrel_cli {

namespace {

// How long the console's Ctrl-C handler, which runs on a thread of its own, is
// waited for once a read has ended with nothing.
constexpr int kInterruptGraceMs = 250;

}  // namespace

EditedLines::EditedLines(std::string prompt, std::string historyPath, Completer)
    : prompt_(std::move(prompt)), historyPath_(std::move(historyPath)) {}

EditedLines::~EditedLines() = default;

bool EditedLines::next(std::string* line) {
  takeInterrupt();  // a Ctrl-C that came while no line was read has had its effect
  std::cout << prompt_ << std::flush;
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  // Wide text from the console, so that what is typed beyond the code page stays.
  std::wstring text;
  while (text.empty() || text.back() != L'\n') {
    wchar_t buffer[512];
    DWORD n = 0;
    if (!ReadConsoleW(in, buffer, sizeof buffer / sizeof buffer[0], &n, nullptr) || n == 0) {
      // Ctrl-C ends the read: the line is dropped and the next one read.
      if (awaitInterrupt(kInterruptGraceMs)) {
        takeInterrupt();
        std::cout << '\n';
        line->clear();
        return true;
      }
      return false;
    }
    text.append(buffer, n);
  }
  // Ctrl-Z at the start of a line ends the input, as it does for the console's programs.
  if (text[0] == L'\x1a') return false;
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
  *line = kavrel_sim::platform::narrowed(text);
  previous_ = *line;
  return true;
}

std::string shellHistoryPath() {
  return "";
}

}  // namespace kavrel_cli
