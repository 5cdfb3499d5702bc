// Where the shell's lines come from: a stream (a file, a pipe), or the terminal
// with line editing, history kept between runs and Tab completion
// (line_editor_posix.cpp), or the console's plain lines where no line editor is
// at hand (line_editor_windows.cpp).
#pragma once

#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace kavrel_cli {

class LineSource {
 public:
  virtual ~LineSource() = default;
  // The next line without its end; false at the end of the input.
  virtual bool next(std::string* line) = 0;
};

// Lines of a stream, with a prompt before each when one is given.
class StreamLines final : public LineSource {
 public:
  StreamLines(std::istream& in, std::ostream& out, std::string prompt = "")
      : in_(in), out_(out), prompt_(std::move(prompt)) {}
  bool next(std::string* line) override;

 private:
  std::istream& in_;
  std::ostream& out_;
  std::string prompt_;
};

// The words that may complete the word being typed, given the line before it; the
// one word kCompleteFileName asks for the names of files.
inline constexpr char kCompleteFileName[] = "\x01file";
using Completer = std::function<std::vector<std::string>(const std::string& before)>;

// The terminal on standard input, edited with libedit. History is read from and
// written to historyPath after every line (when it is not empty), so that it
// survives a crash; the file is the user's alone. One at a time per process.
// On Windows the console's own line input: no completion, no history kept, and
// Ctrl-C drops the line being typed.
class EditedLines final : public LineSource {
 public:
  EditedLines(std::string prompt, std::string historyPath, Completer completer);
  ~EditedLines() override;
  EditedLines(const EditedLines&) = delete;
  EditedLines& operator=(const EditedLines&) = delete;
  bool next(std::string* line) override;

 private:
  std::string prompt_;
  std::string historyPath_;
  std::string previous_;
};

// $XDG_STATE_HOME/kavrel/history, else ~/.local/state/kavrel/history, with its
// folders created (owner-only); "" when there is no such place, and on Windows.
std::string shellHistoryPath();

}  // namespace kavrel_cli
