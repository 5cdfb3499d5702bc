// Recording a host program's sessions and making the calls again: the demo
// program recorded through `kavrel record`, then replayed by `kavrel replay`
// against a fresh target, against one whose bitfile differs, and with a
// recording whose sent data was changed by one byte.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "cli_assertions.h"
#include "cli_runner.h"

namespace kavrel_cli_test {
namespace {

std::string demoProgram() {
  return KAVREL_DEMO_PATH;
}
std::string demoBitfile() {
  return std::string(KAVREL_SOURCE_DIR) + "/examples/bitfiles/demo.json";
}

// What a program prints on its own.
std::string outputOf(const std::string& program) {
  return runProgram({program}).out;
}

// The demo's output without its line about the streaming speed.
std::string withoutSpeed(const std::string& out) {
  std::string kept;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    end = end == std::string::npos ? out.size() : end + 1;
    const std::string line = out.substr(start, end - start);
    if (line.find(" samples/s, ") == std::string::npos) kept += line;
    start = end;
  }
  return kept;
}

// The demo recorded once per test, in the test's own folder.
struct RecordedDemo {
  TempFolder dir;
  std::string recording = dir.file("demo.rec");
  CliResult run;
  explicit RecordedDemo(std::vector<std::string> options = {}) {
    std::vector<std::string> args = {"record"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {recording, "--", demoProgram()});
    run = runCli(args);
  }
};

TEST(RecordReplay, TheDemoRecordedPrintsWhatItPrintsUnrecordedAndReplaysWithoutDivergence) {
  RecordedDemo demo;
  ASSERT_EQ(demo.run.exitCode, 0) << demo.run.err;
  // Recording changes nothing the program sees but its speed.
  EXPECT_EQ(withoutSpeed(demo.run.out), withoutSpeed(outputOf(demoProgram())));
  const CliResult replayed = runCli({"replay", demo.recording, "--against", "fresh0"});
  EXPECT_EQ(replayed.exitCode, 0) << replayed.out << replayed.err;
  EXPECT_NE(replayed.out.find("no divergence"), std::string::npos) << replayed.out;
}

TEST(RecordReplay, ASessionOpenedThroughTheServerIsReplayedThroughTheServer) {
  TempFolder dir;
  const std::string recording = dir.file("server.rec");
  const CliResult shell = runCli(
      {"record", recording, "--", kavrelPath(), "shell", "-b", demoBitfile(), "-r", "server:sim0"},
      "write Gain 4\nread Gain\n");
  ASSERT_EQ(shell.exitCode, 0) << shell.err;
  EXPECT_NE(readFile(recording).find(R"("origin":"server")"), std::string::npos);
  const CliResult replayed = runCli({"replay", recording, "--against", "fresh3"});
  EXPECT_EQ(replayed.exitCode, 0) << replayed.out << replayed.err;
  EXPECT_NE(replayed.out.find("no divergence"), std::string::npos) << replayed.out;
}

// A shell session on a target whose clock is virtual: each call carries the
// target's times (vns, vend) beside the wall clock's; a recording of the format's
// first version, which had none, replays as well, and a later version is refused.
TEST(RecordReplay, CallsOnAVirtualClockCarryItsTimeAndTheOlderFormatStillReplays) {
  TempFolder dir;
  const std::string recording = dir.file("virtual.rec");
  const CliResult shell =
      runCli({"record", recording, "--", kavrelPath(), "shell", "-b", demoBitfile(), "-r", "vt0"},
             "write Gain 4\nread Gain\n", {"KAVREL_SIM_CLOCK=virtual"});
  ASSERT_EQ(shell.exitCode, 0) << shell.err;
  std::string text = readFile(recording);
  const std::string header = R"({"format":"kavrel-recording","version":2,)";
  ASSERT_EQ(text.rfind(header, 0), 0u) << text;
  EXPECT_NE(text.find(R"("op":"readU32","args":{"offset":8,"flag":false},"vns":)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"(,"vend":)"), std::string::npos) << text;

  text.replace(0, header.size(), R"({"format":"kavrel-recording","version":1,)");
  writeFile(recording, text);
  const CliResult replayed = runCli({"replay", recording, "--against", "fresh4"});
  EXPECT_EQ(replayed.exitCode, 0) << replayed.out << replayed.err;
  EXPECT_NE(replayed.out.find("no divergence"), std::string::npos) << replayed.out;

  text.replace(0, header.size(), R"({"format":"kavrel-recording","version":3,)");
  writeFile(recording, text);
  const CliResult refused = runCli({"replay", recording, "--against", "fresh5"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("format version 3, this tool reads versions 1 to 2"),
            std::string::npos)
      << refused.err;
}

TEST(RecordReplay, AChangedBitfileIsTheFirstDivergenceNamedWithBothResults) {
  RecordedDemo demo;
  ASSERT_EQ(demo.run.exitCode, 0) << demo.run.err;
  std::string text = readFile(demoBitfile());
  const std::string version = R"("initial": 258)";
  ASSERT_NE(text.find(version), std::string::npos);
  text.replace(text.find(version), version.size(), R"("initial": 259)");
  const std::string changed = demo.dir.file("changed.json");
  writeFile(changed, text);
  const CliResult replayed =
      runCli({"replay", demo.recording, "--against", "fresh1", "--bitfile", changed});
  EXPECT_EQ(replayed.exitCode, 1);
  EXPECT_NE(replayed.out.find("readU16(offset=0, flag=false): recorded result 258, this "
                              "target's 259"),
            std::string::npos)
      << replayed.out;
}

TEST(RecordReplay, DigestModeCatchesOneByteChangedInAFifoCopy) {
  RecordedDemo demo({"--data", "digest", "--digest-above", "16"});
  ASSERT_EQ(demo.run.exitCode, 0) << demo.run.err;
  std::string text = readFile(demo.recording);
  // The data coming back is kept as its digest; the data sent stays whole.
  ASSERT_NE(text.find(R"("sha256")"), std::string::npos);
  const size_t write = text.find(R"("op":"writeFifoI32")");
  ASSERT_NE(write, std::string::npos);
  const size_t hex = text.find(R"("hex":"00000000)", write);
  ASSERT_NE(hex, std::string::npos);
  text[hex + 7] = '1';  // the first element sent becomes 1 instead of 0
  writeFile(demo.recording, text);
  const CliResult replayed = runCli({"replay", demo.recording, "--against", "fresh2"});
  EXPECT_EQ(replayed.exitCode, 1);
  EXPECT_NE(replayed.out.find("readFifoI32(fifo=1"), std::string::npos) << replayed.out;
  EXPECT_NE(replayed.out.find("recorded data data of SHA-256"), std::string::npos) << replayed.out;
}

// A configuration that declares no targets: every open of a simulated target
// fails, so only the recording can answer.
struct NoTargets {
  TempFolder dir;
  std::string path = dir.file("targets.json");
  NoTargets() { writeFile(path, R"({"targets": []})"); }
  Environment env() const { return {"KAVREL_TARGETS_CONFIG=" + path}; }
};

TEST(RecordReplay, ServedBackWithNoTargetTheDemoPrintsWhatItPrintedWhenRecorded) {
  RecordedDemo demo;
  ASSERT_EQ(demo.run.exitCode, 0) << demo.run.err;
  const NoTargets none;
  const CliResult alone =
      runCli({"record", demo.dir.file("again.rec"), "--", demoProgram()}, "", none.env());
  ASSERT_NE(alone.exitCode, 0) << "the demo opened a target the configuration does not declare";
  const CliResult served = runCli({"replay", demo.recording, "--", demoProgram()}, "", none.env());
  EXPECT_EQ(served.exitCode, 0) << served.err;
  EXPECT_EQ(withoutSpeed(served.out), withoutSpeed(demo.run.out));
}

TEST(RecordReplay, ServedBackACallTheRecordingDoesNotHoldIsRefusedWithItsSentence) {
  RecordedDemo demo;
  ASSERT_EQ(demo.run.exitCode, 0) << demo.run.err;
  // The shell opens another bitfile path than the demo did.
  const CliResult served = runCli(
      {"replay", demo.recording, "--", kavrelPath(), "shell", "-b", demoBitfile(), "-r", "sim0"},
      "write 0x8:U32 5\n", NoTargets().env());
  EXPECT_NE(served.exitCode, 0);
  EXPECT_NE(served.err.find("kSimStatusReplayDivergence"), std::string::npos) << served.err;
  EXPECT_NE(served.err.find("the program called open(bitfile=\"" + demoBitfile()),
            std::string::npos)
      << served.err;
  EXPECT_NE(served.err.find("where the recording holds open(bitfile="), std::string::npos)
      << served.err;
}

// Paths and arguments reach the program and the recording whole: a folder beyond
// ASCII (which a narrow path or environment on Windows cannot hold), and words
// with blanks and quotes, with the program's exit code handed back.
TEST(RecordReplay, APathBeyondAsciiAndQuotedWordsReachTheProgramWhole) {
  TempFolder dir("kavrel-Grüße-データ");
  const std::string recording = dir.file("démo.rec");
  const CliResult recorded = runCli({"record", recording, "--", demoProgram()});
  ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
  EXPECT_NE(readFile(recording).find(R"("op":"writeU32")"), std::string::npos);
  const CliResult replayed = runCli({"replay", recording, "--against", "fresh0"});
  EXPECT_EQ(replayed.exitCode, 0) << replayed.out << replayed.err;
  EXPECT_CONTAINS(replayed.out, "no divergence");

  // kavrel itself as the program: its usage failure (2) names the word it got.
  const CliResult quoted =
      runCli({"record", recording, "--", kavrelPath(), "status", "say \"no\" \\"});
  EXPECT_EQ(quoted.exitCode, 2) << quoted.err;
  EXPECT_CONTAINS(quoted.err, "\"say \"no\" \\\" is neither a status code");
}

TEST(RecordReplay, TheTargetsConfigurationTurnsRecordingOnForEverySession) {
  TempFolder dir;
  const std::string recording = dir.file("configured.rec");
  const std::string config = dir.file("targets.json");
  writeFile(config, R"({"targets": [{"name": "sim0"}], "record": {"file": )" +
                        nlohmann::json(recording).dump() +
                        R"(, "data": "digest", "digest_above": 4}})");
  const CliResult shell = runCli({"shell", "-b", demoBitfile(), "-r", "sim0"},
                                 "write Gain 3\nread Taps\n", {"KAVREL_TARGETS_CONFIG=" + config});
  ASSERT_EQ(shell.exitCode, 0) << shell.err;
  const std::string text = readFile(recording);
  EXPECT_NE(text.find(R"("data":"digest","digestAbove":4)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("op":"writeU32","args":{"offset":8,"value":3)"), std::string::npos)
      << text;
  // Taps: four I16 values, eight bytes, more than four: kept as a digest.
  EXPECT_NE(text.find(R"("op":"readArrayI16")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("array":{"sha256")"), std::string::npos) << text;
}

TEST(RecordReplay, AConfiguredRecordingThatCannotBeFollowedFailsWithTheMemberNamed) {
  TempFolder dir;
  const std::string config = dir.file("targets.json");
  for (const auto& [record, said] : std::vector<std::pair<std::string, std::string>>{
           {R"({"data": "full"})", R"(record: missing member "file")"},
           {R"({"file": "relative.rec"})", "record.file: must be an absolute file path"},
           {R"({"file": )" + nlohmann::json(dir.file("x.rec")).dump() + R"(, "data": "some"})",
            R"(record.data: must be "full" or)"}}) {
    writeFile(config, R"({"record": )" + record + "}");
    const CliResult r = runCli({"targets"}, "", {"KAVREL_TARGETS_CONFIG=" + config});
    EXPECT_EQ(r.exitCode, 1) << record;
    EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
  }
}

// What cannot be recorded or replayed says why, with the tool's exit codes.
struct RefusalCase {
  const char* what;
  std::vector<std::string> args;
  int exitCode;
  const char* said;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.what;
}

class RecordReplayRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RecordReplayRefusal, SaysWhy) {
  TempFolder dir;
  writeFile(dir.file("not.rec"), "{\"format\":\"something else\"}\n");
  std::vector<std::string> args;
  for (const std::string& a : GetParam().args) args.push_back(a == "DIR" ? dir.file("") : a);
  for (std::string& a : args)
    if (a.rfind("DIR/", 0) == 0) a = dir.file(a.substr(4));
  const CliResult r = runCli(args);
  EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.out << r.err;
  EXPECT_NE(r.err.find(GetParam().said), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordReplayRefusal,
    ::testing::Values(RefusalCase{"not a recording",
                                  {"replay", "DIR/not.rec", "--against", "sim0"},
                                  1,
                                  "not a kavrel recording"},
                      RefusalCase{"no such recording",
                                  {"replay", "DIR/none.rec", "--against", "sim0"},
                                  1,
                                  "cannot read the recording"},
                      RefusalCase{"unknown data mode",
                                  {"record", "--data", "some", "DIR/a.rec", "--", "true"},
                                  2,
                                  "--data"},
                      RefusalCase{"no program", {"record", "DIR/a.rec"}, 2, "PROGRAM"},
                      RefusalCase{"replay without a target or a program",
                                  {"replay", "DIR/not.rec"},
                                  2,
                                  "needs --against NAME"},
                      RefusalCase{"a program that cannot run",
                                  {"record", "DIR/a.rec", "--", "DIR/no-such-program"},
                                  1,
                                  "cannot run"}));

}  // namespace
}  // namespace kavrel_cli_test
