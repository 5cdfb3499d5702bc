// The tool on a pseudo-terminal: the interactive shell's prompt, line editing,
// history kept between runs and Tab completion of commands and of the bitfile's
// names, and the progress bar of a stream.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "cli_assertions.h"
#include "cli_runner.h"

namespace kavrel_cli_test {
namespace {

constexpr char kUp[] = "\x1b[A";

std::vector<std::string> shellArgs() {
  return {"shell", "--bitfile", cliBitfile(), "--resource", "cli0"};
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(ShellLineEditing, UpRecallsTheLastCommandAndTabCompletesNames) {
  const CliResult r =
      runCliTyped(shellArgs(), {"write Gain 7\r", std::string(kUp) + "\r", "read Ga\t\r",
                                "start Resu\t\r", "reserve-\t\r", "wai\t Rea\t 10\r"});
  EXPECT_EQ(0, r.exitCode) << r.out;
  // Without line editing the arrow's bytes would reach the command and fail it.
  EXPECT_FALSE(contains(r.out, "unknown command")) << r.out;
  EXPECT_EQ(2u, count(r.out, "Gain <- 7")) << r.out;
  EXPECT_CONTAINS(r.out, "Gain = 7");
  EXPECT_CONTAINS(r.out, "started Results");
  EXPECT_CONTAINS(r.out, "interrupt context reserved");
  EXPECT_CONTAINS(r.out, "asserted 0x00000000, timed out after 10 ms");
}

TEST(ShellLineEditing, HistoryIsKeptBetweenRunsInTheUsersStateFolder) {
  TempFolder state;
  const Environment env{"XDG_STATE_HOME=" + state.file("")};
  const CliResult first = runCliTyped(shellArgs(), {"write Gain 31\r"}, env);
  ASSERT_EQ(0, first.exitCode) << first.out;
  const std::string history = state.file("kavrel/history");
  EXPECT_CONTAINS(readFile(history), "Gain");
  struct stat st {};
  ASSERT_EQ(0, stat(history.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777) << "the history is the user's alone";

  // The first run ended with "quit": two steps back is the write.
  const CliResult second = runCliTyped(shellArgs(), {std::string(kUp) + kUp + "\r"}, env);
  EXPECT_EQ(0, second.exitCode) << second.out;
  EXPECT_CONTAINS(second.out, "Gain <- 31");
}

TEST(ShellLineEditing, CompletionOffersOnlyWhatTheArgumentNames) {
  // Two Tabs list the candidates: register names after read, never FIFO names.
  const CliResult r = runCliTyped(shellArgs(), {"read T\t\t\x15\r"});
  EXPECT_EQ(0, r.exitCode) << r.out;
  EXPECT_CONTAINS(r.out, "Taps");
  EXPECT_CONTAINS(r.out, "Temperature");
  EXPECT_CONTAINS(r.out, "Ticks");
  EXPECT_FALSE(contains(r.out, "Samples")) << r.out;
}

// Ctrl-C ends the wait of the command in progress and leaves the session open; at
// the prompt it drops the half-typed line. Neither ends the shell.
TEST(ShellInterrupts, CtrlCEndsTheCommandInProgressAndClearsTheLine) {
  using When = Keys::When;
  const CliResult r = runCliTyped(shellArgs(), {"write Gain 7\r",
                                                "fifo-read Results 1 forever\r",
                                                {"\x03", When::kRunning},
                                                "half typed",
                                                {"\x03", When::kShown, "half typed"},
                                                "sleep 3600000\r",
                                                {"\x03", When::kRunning},
                                                "reserve-irq\r",
                                                "wait-irq Ready forever\r",
                                                {"\x03", When::kRunning},
                                                "read Gain\r"});
  EXPECT_EQ(0, r.exitCode) << r.out;
  EXPECT_EQ(3u, count(r.out, "interrupted; the session stays open")) << r.out;
  // The same session, after all of it; on a terminal integers show in both forms.
  EXPECT_CONTAINS(r.out, "Gain = 7 (0x7)");
  EXPECT_FALSE(contains(r.out, "unknown command")) << "the cleared line ran: " << r.out;
  EXPECT_CONTAINS(r.out, "closed");
}

// On a virtual clock a wait is one call, as in a script: slices of wall time would
// end it long before its virtual deadline.
TEST(ShellInterrupts, AWaitOnAVirtualClockRunsToItsDeadline) {
  std::vector<std::string> args = shellArgs();
  args.insert(args.end(), {"--clock", "virtual"});
  const CliResult r = runCliTyped(args, {"fifo-read Results 1 5000\r", "clock\r"});
  EXPECT_CONTAINS(r.out, "kStatusFifoTimeout");
  EXPECT_CONTAINS(r.out, "cli0: virtual clock at 5.000000000 s");
}

// At the end of the input (Ctrl-D) the exit code tells whether the last command
// failed; the user saw the failures before it. The terminal's lines carry no
// "stdin:N" place: the user has just typed them.
TEST(ShellInterrupts, CtrlDExitsWithTheStatusOfTheLastCommand) {
  struct Case {
    const char* what;
    std::vector<Keys> typed;
    int exitCode;
  } cases[] = {
      {"a failure, then a success", {"read Nope\r", "read Gain\r"}, 0},
      {"a success, then a failure", {"read Gain\r", "read Nope\r"}, 1},
      {"a failure, then a blank line", {"read Nope\r", "\r"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CliResult r = runCliTyped(shellArgs(), c.typed, {}, "\x04");
    EXPECT_EQ(c.exitCode, r.exitCode) << r.out;
    EXPECT_CONTAINS(r.out, "error: the bitfile has no register named \"Nope\"");
    EXPECT_FALSE(contains(r.out, "stdin")) << r.out;
    EXPECT_CONTAINS(r.out, "closed");
  }
}

TEST(ShellOnATerminal, PromptsAndGoesOnAfterAFailure) {
  // The exit code is the last command's (quit), shown in ShellInterrupts.
  const CliResult r = runCliTyped(shellArgs(), {"read Gian\r", "write Gain 9\r", "read Gain\r"});
  EXPECT_EQ(0, r.exitCode) << r.out;
  EXPECT_CONTAINS(r.out, "kavrel> ");
  EXPECT_CONTAINS(r.out, "\nerror: the bitfile has no register named \"Gian\"");
  EXPECT_CONTAINS(r.out, "Gain = 9");
  EXPECT_CONTAINS(r.out, "closed");
}

TEST(StreamCommand, DrawsAProgressBarOnATerminal) {
  TempFolder dir;
  std::string samples;
  for (int i = 0; i < 2000; ++i) samples += std::to_string(i) + "\n";
  writeFile(dir.file("in.csv"), samples);
  const CliResult r = runCliOnTerminal({"stream", "-b", cliBitfile(), "-r", "cli0", "-n", "2000",
                                        "--write", "Samples=" + dir.file("in.csv"), "--read",
                                        "Results=" + dir.file("out.csv")});
  ASSERT_EQ(0, r.exitCode) << r.out;
  EXPECT_CONTAINS(r.out, "\rResults [##############################] 100%  2000/2000  ");
  EXPECT_CONTAINS(r.out, " done");
  EXPECT_EQ(samples, readFile(dir.file("out.csv")));
}

}  // namespace
}  // namespace kavrel_cli_test
