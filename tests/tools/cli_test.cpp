// The kavrel binary as users run it: arguments, scripts on standard input, files,
// exit codes and what it prints, against the simulated target.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>

#include "cli_assertions.h"
#include "cli_runner.h"

namespace kavrel_cli_test {
namespace {

// Each test starts the built binary as a separate process, through runCli or, where a terminal
// matters, runCliTyped or runCliOnTerminal, and then checks the exit code and the printed text.
// Cases that differ in their words alone are rows of a table run by one parameterised test. Longer
// sessions are scripts on standard input or in a file, so the order of their lines is the order of
// the calls: an interrupt context is reserved before a wait, for example. Files a test creates go
// into its own TempFolder. The data tests rely on the bitfile's loopbacks, which carry what is
// written to Samples or FramesIn to Results or FramesOut.
std::vector<std::string> shellArgs() {
  // Returned by value, so a test can append options such as --keep-going without affecting the
  // others.
  return {"shell", "--bitfile", cliBitfile(), "--resource", "cli0"};
}

// ---- status --------------------------------------------------------------------

struct StatusCase {
  // The words after "status"; an empty list runs the bare subcommand.
  std::vector<std::string> args;
  int exitCode;
  const char* out;  // expected in stdout, or nullptr
  const char* err;  // expected in stderr, or nullptr
};

// gtest finds this overload through the namespace of its argument, so it must stay beside the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const StatusCase& c, std::ostream* os) {
  *os << "status";
  for (const std::string& a : c.args) *os << ' ' << a;
}

class StatusCommand : public ::testing::TestWithParam<StatusCase> {};

// The exit code is checked with EXPECT rather than ASSERT, so a wrong code does not hide what the
// text checks have to say.
TEST_P(StatusCommand, PrintsNameAndMeaningOrRefuses) {
  const StatusCase& c = GetParam();
  std::vector<std::string> args{"status"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const CliResult r = runCli(args);
  EXPECT_EQ(c.exitCode, r.exitCode) << r.out << r.err;
  // A null expectation leaves that stream unchecked; it does not require it to be empty.
  if (c.out) {
    EXPECT_CONTAINS(r.out, c.out);
  }
  if (c.err) {
    EXPECT_CONTAINS(r.err, c.err);
  }
}

// Codes and names are both accepted as the argument. A well-formed number that nobody defines
// exits with 1, while a word that is neither a code nor a name, or a wrong mix of options, exits
// with 2. 4294967295 is the unsigned 32-bit form of -1 and is expected to be refused like -1
// itself.
INSTANTIATE_TEST_SUITE_P(
    Cli, StatusCommand,
    ::testing::Values(
        StatusCase{{"-63195"},
                   0,
                   "-63195 kStatusInvalidSession\n  the handle names no open session, or none was "
                   "opened\n  (error, from the library)",
                   nullptr},
        StatusCase{
            {"kSimStatusUnknownFifo"},
            0,
            "-64040 kSimStatusUnknownFifo\n  the bitfile has no FIFO of that number\n  (error, "
            "from the simulated target)",
            nullptr},
        StatusCase{{"StatusRunWarning"}, 0, "61003 kStatusRunWarning", nullptr},
        StatusCase{{"61060"}, 0, "(warning, from the library)", nullptr},
        StatusCase{{"0"}, 0, "0 kStatusSuccess", nullptr},
        StatusCase{{"-1"}, 1, nullptr, "neither the library nor the simulated target defines"},
        StatusCase{{"4294967295"}, 1, nullptr, "neither the library nor the simulated target"},
        StatusCase{{"banana"}, 2, nullptr, "neither a status code nor a status name"},
        StatusCase{{}, 2, nullptr, "give a status CODE, or --all"},
        StatusCase{{"--markdown"}, 2, nullptr, "--markdown goes with --all"}));

// The first line where two texts differ, for a short message.
std::string firstDifference(const std::string& a, const std::string& b) {
  // An empty result means that no line differs, which is weaker than equal texts: getline hides
  // whether the last line ended in a newline. The caller therefore compares the whole strings
  // itself.
  std::istringstream ia(a), ib(b);
  std::string la, lb;
  for (int line = 1;; ++line) {
    const bool moreA = static_cast<bool>(std::getline(ia, la));
    const bool moreB = static_cast<bool>(std::getline(ib, lb));
    if (!moreA && !moreB) return "";
    if (!moreA || !moreB || la != lb)
      return "line " + std::to_string(line) + ":\n  committed: " + (moreA ? la : "(end)") +
             "\n  generated: " + (moreB ? lb : "(end)");
  }
}

TEST(StatusCodesPage, IsWhatTheTablesGenerate) {
  const CliResult r = runCli({"status", "--all", "--markdown"});
  // Stops here on a failed run, since comparing the page with partial output would only mislead.
  ASSERT_EQ(0, r.exitCode) << r.err;
  const std::string committed = readFile(std::string(KAVREL_SOURCE_DIR) + "/docs/status-codes.md");
  // Comparing inside EXPECT_TRUE keeps gtest from printing both pages in full; the message carries
  // the first differing line instead.
  EXPECT_TRUE(committed == r.out) << "docs/status-codes.md is out of date; regenerate it with\n"
                                     "  cmake --build BUILD --target status-codes-doc\n"
                                  << "first difference at " << firstDifference(committed, r.out);
}

TEST(StatusList, HasOneAlignedRowPerCode) {
  const CliResult r = runCli({"status", "--all"});
  ASSERT_EQ(0, r.exitCode) << r.err;
  // The leading newline ties each match to the start of a row. With it, the blank before 61003
  // proves that codes are right-aligned: five digits are padded to the six characters of -63195.
  EXPECT_CONTAINS(r.out, "\n-63195  kStatusInvalidSession ");
  EXPECT_CONTAINS(r.out, "\n 61003  kStatusRunWarning ");
  EXPECT_CONTAINS(r.out, "\n-64000  kSimStatusInvalidArgument ");
}

// ---- info ----------------------------------------------------------------------

TEST(InfoCommand, PrintsAlignedTablesOfTheBitfile) {
  const CliResult r = runCli({"info", cliBitfile()});
  ASSERT_EQ(0, r.exitCode) << r.err;
  // Matched as whole lines, so extra text after the value would fail as well.
  EXPECT_LINE(r.out, "Image       cli-test");
  EXPECT_LINE(r.out, "Signature   C11C0DE5");
  // One string spanning the whole table pins the row order and the column widths too. A column is
  // as wide as its widest cell: Temperature gives the name column 11 dashes, and 0x10 is padded to
  // the six characters of "offset".
  EXPECT_CONTAINS(r.out,
                  "Registers (8)\n"
                  "  name         offset  type  kind       length\n"
                  "  -----------  ------  ----  ---------  ------\n"
                  "  Gain           0x10  U32   control         1\n"
                  "  Offset         0x14  I16   control         1\n"
                  "  Scale          0x18  Dbl   control         1\n"
                  "  Enable         0x20  Bool  control         1\n"
                  "  Taps           0x40  I8    control         4\n"
                  "  Temperature    0x80  Sgl   indicator       1\n"
                  "  Ticks          0x84  U64   indicator       1\n"
                  "  Fire          0x100  U8    control         1\n");
  // The element size matters further down: a Composite element here is 3 bytes, so the scripts
  // write it as six hex digits and the binary stream test counts 3 bytes per element.
  EXPECT_CONTAINS(r.out,
                  "FIFOs (4)\n"
                  "  name       number  direction       type       element bytes  depth\n"
                  "  ---------  ------  --------------  ---------  -------------  -----\n"
                  "  Samples         0  host to target  I32                    4     64\n"
                  "  Results         1  target to host  I32                    4     64\n"
                  "  FramesIn        2  host to target  Composite              3     16\n"
                  "  FramesOut       3  target to host  Composite              3     16\n");
  // The mask is 1 shifted left by the number: Ready is 2, giving 0x00000004, and Fault is 5,
  // giving 0x00000020. The shell prints the same masks when a wait ends.
  EXPECT_CONTAINS(r.out,
                  "Interrupts (2)\n"
                  "  name   number        mask\n"
                  "  -----  ------  ----------\n"
                  "  Ready       2  0x00000004\n"
                  "  Fault       5  0x00000020\n");
  // The session tests depend on these entries: the two loopbacks return streamed data, and a write
  // to Fire is what ends the wait for Ready.
  EXPECT_CONTAINS(r.out,
                  "Model (4)\n"
                  "  kind        details\n"
                  "  ----------  ---------------------\n"
                  "  loopback    Samples -> Results\n"
                  "  loopback    FramesIn -> FramesOut\n"
                  "  counter     Ticks step 10\n"
                  "  irqOnWrite  Fire raises Ready\n");
}

// A bitfile whose model list is the given JSON entries (a string literal).
#define KAVREL_MODELS_(entries)                                                   \
  "{\"format\": \"kavrel-sim-bitfile\", \"formatVersion\": 1, \"image\": \"x\", " \
  "\"signature\": \"y\", \"model\": [" entries "]}"

TEST(InfoCommand, ShowsAPluginAsARowOfItsLibraryAndConfigInTheBitfilesOrder) {
  TempFolder dir;
  const std::string path = dir.file("plugin.json");
  // Texts show as they are unless they could be misread: with a blank or '=', or
  // reading as a number or true, as JSON strings; other values as compact JSON.
  writeFile(path, R"({"format": "kavrel-sim-bitfile", "formatVersion": 1, "image": "x",
      "signature": "y", "registers": [{"name": "Ticks", "offset": 0, "type": "U32",
      "kind": "indicator"}], "model": [
      {"kind": "plugin", "library": "models/sum.so",
       "config": {"output": "Sums", "input": "Samples", "block": 16, "label": "two words",
                  "digits": "16", "flag": true, "a=b": "c", "map": {"k": [1, 2]}, "empty": ""}},
      {"kind": "plugin", "library": "my models/bare.so"},
      {"kind": "counter", "indicator": "Ticks"}]})");
  // The test creates neither of the libraries the bitfile names, and info is still expected to
  // succeed.
  const CliResult r = runCli({"info", path});
  ASSERT_EQ(0, r.exitCode) << r.err;
  EXPECT_LINE(r.out, "Model (3)");
  // The members keep the file's order, with output before input. Quotes tell the text "16" from
  // the number 16 of block, and they enclose the name a=b so that its own equals sign is not taken
  // for the separator.
  EXPECT_LINE(r.out,
              "  plugin   library models/sum.so; config output=Sums input=Samples block=16 "
              "label=\"two words\" digits=\"16\" flag=true \"a=b\"=c map={\"k\":[1,2]} "
              "empty=\"\"");
  EXPECT_LINE(r.out, "  plugin   library \"my models/bare.so\"; no config");
  // The kind column is as wide as "counter", so the shorter "plugin" in the rows above is followed
  // by three blanks. The entry gives no step, and the row shows none.
  EXPECT_LINE(r.out, "  counter  Ticks");
  // Guards against an entry being dumped as raw JSON in place of a readable row.
  EXPECT_FALSE(contains(r.out, "\"kind\"")) << r.out;
}

TEST(InfoCommand, ShowsTheShippedPluginExample) {
  const CliResult r =
      runCli({"info", std::string(KAVREL_SOURCE_DIR) + "/examples/bitfiles/sum.json"});
  ASSERT_EQ(0, r.exitCode) << r.err;
  // Two blanks follow "plugin" here, not three as in the test above, because no longer kind widens
  // the column.
  EXPECT_LINE(r.out,
              "  plugin  library kavrel-sum-model.so; config input=Samples output=Sums "
              "blockSize=BlockSize blocks=Blocks irq=BlockDone");
}

struct BadBitfileCase {
  const char* name;
  const char* text;     // nullptr: the file does not exist
  const char* message;  // nullptr: what the system says of a missing file
};

void PrintTo(const BadBitfileCase& c, std::ostream* os) {
  *os << c.name;
}

class InfoOnBadBitfile : public ::testing::TestWithParam<BadBitfileCase> {};

TEST_P(InfoOnBadBitfile, FailsWithTheReason) {
  TempFolder dir;
  const std::string path = dir.file("bad.json");
  if (GetParam().text) {
    writeFile(path, GetParam().text);
  }
  const CliResult r = runCli({"info", path});
  EXPECT_EQ(1, r.exitCode);
  EXPECT_CONTAINS(r.err, "kavrel: error: " + path + ": ");
  EXPECT_CONTAINS(r.err, GetParam().message ? GetParam().message : missingFileSentence(path));
  EXPECT_EQ("", r.out);

  // An open of the file fails with the same sentence: info reads a bitfile as a
  // session does.
  const std::string prefix = "kavrel: error: " + path + ": ";
  ASSERT_EQ(0u, r.err.rfind(prefix, 0)) << r.err;
  const std::string sentence = r.err.substr(prefix.size());
  writeFile(dir.file("open.txt"), "open " + path + " cli0\n");
  const CliResult open = runCli({"run-script", dir.file("open.txt")});
  EXPECT_EQ(1, open.exitCode);
  EXPECT_CONTAINS(open.err, "KavrelDll_Open failed");
  EXPECT_CONTAINS(open.err, ": " + sentence);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, InfoOnBadBitfile,
    ::testing::Values(
        BadBitfileCase{"Missing", nullptr, nullptr},
        BadBitfileCase{"NotJson", "{\"format\": ", "not well-formed JSON"},
        BadBitfileCase{"OtherJson", "{\"name\": 1}", "not a simulated-target bitfile"},
        BadBitfileCase{"NewerFormat",
                       R"({"format": "kavrel-sim-bitfile", "formatVersion": 2, "image": "x",
                           "signature": "y"})",
                       "format version 2 is not supported (only 1)"},
        BadBitfileCase{"BadType",
                       R"({"format": "kavrel-sim-bitfile", "formatVersion": 1, "image": "x",
                           "signature": "y", "registers": [{"name": "R", "offset": 4,
                           "type": "U33", "kind": "control"}]})",
                       "registers[0].type: unknown element type \"U33\""},
        BadBitfileCase{"MisspelledList",
                       R"({"format": "kavrel-sim-bitfile", "formatVersion": 1, "image": "x",
                           "signature": "y", "registres": []})",
                       ": unknown member \"registres\"; did you mean \"registers\"?"},
        BadBitfileCase{"MisspelledMember",
                       R"({"format": "kavrel-sim-bitfile", "formatVersion": 1, "image": "x",
                           "signature": "y", "registers": [{"name": "R", "offset": 4,
                           "type": "U8", "kind": "control", "lenght": 4}]})",
                       "registers[0]: unknown member \"lenght\"; did you mean \"length\"?"},
        BadBitfileCase{"ModelWithoutKind", KAVREL_MODELS_(R"({"from": "A", "to": "B"})"),
                       "model[0]: missing member \"kind\""},
        BadBitfileCase{"PluginWithoutLibrary",
                       KAVREL_MODELS_(R"({"kind": "plugin", "library": "a.so"},
                                         {"kind": "plugin", "config": {}})"),
                       "model[1]: missing member \"library\""},
        BadBitfileCase{"PluginLibraryNotAText",
                       KAVREL_MODELS_(R"({"kind": "plugin", "library": 7})"),
                       "model[0].library: must be a non-empty text, not 7"},
        BadBitfileCase{"PluginConfigNotAnObject",
                       KAVREL_MODELS_(R"({"kind": "plugin", "library": "m.so", "config": [1]})"),
                       "model[0].config: must be an object"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- shell and run-script --------------------------------------------------------

TEST(ShellSession, WritesReadsBackStreamsAndWaitsOnAnInterrupt) {
  TempFolder dir;
  std::string samples;
  // The values run from -300 to 393, so signs are covered. 100 elements are more than one FIFO's
  // depth of 64 but fewer than the 128 of both together, which matters because the script's first
  // stream line must finish before the second starts to read.
  for (int i = 0; i < 100; ++i) samples += std::to_string(i * 7 - 300) + "\n";
  writeFile(dir.file("in.csv"), samples);
  // The order matters in the interrupt part. Fire raises Ready before the first wait, and the
  // acknowledgement clears it, so that the second wait has nothing to report and runs into its 20
  // ms limit. 0.125 is a power of two and therefore survives the round trip through a Dbl exactly.
  const std::string script =
      "write Gain 42\n"
      "read Gain\n"
      "write Offset -300\n"
      "read Offset\n"
      "write Scale 0.125\n"
      "read Scale\n"
      "write Enable true\n"
      "read Enable\n"
      "write Taps 1 -2 3 -4\n"
      "read Taps\n"
      "read 0x80\n"
      "# the loopback passes elements on to a started FIFO\n"
      "start Results\n"
      "fifo-write Samples 5 -6 7\n"
      "fifo-read Results 3\n"
      "stream Samples 100 " +
      dir.file("in.csv") +
      "\n"
      "stream Results 100 " +
      dir.file("out.csv") +
      "\n"
      "reserve-irq\n"
      "write Fire 1\n"
      "wait-irq Ready 5000\n"
      "ack-irq Ready\n"
      "wait-irq Ready,Fault 20\n"
      "unreserve-irq\n"
      "state\n";
  const CliResult r = runCli(shellArgs(), script);
  ASSERT_EQ(0, r.exitCode) << r.out << r.err;
  // The interrupt timeout further down is a warning with a positive code. It is expected on
  // standard output, leaves this stream empty and does not change the exit code.
  EXPECT_EQ("", r.err);
  // Every run is a new process, which is what makes a fixed session number a fair expectation.
  EXPECT_LINE(r.out, "opened cli0 with " + cliBitfile() + ", session 0x00000001");
  EXPECT_LINE(r.out, "Gain <- 42");
  EXPECT_LINE(r.out, "Gain = 42");
  EXPECT_LINE(r.out, "Offset = -300");
  EXPECT_LINE(r.out, "Scale = 0.125");
  // Written as true but shown as 1.
  EXPECT_LINE(r.out, "Enable = 1");
  EXPECT_LINE(r.out, "Taps <- [1, -2, 3, -4]");
  EXPECT_LINE(r.out, "Taps = [1, -2, 3, -4]");
  // The script reads offset 0x80, and the answer carries the register's name. No line of the
  // script writes the value.
  EXPECT_LINE(r.out, "Temperature = 21.5");
  // Three of the 64 places are taken, which leaves 61.
  EXPECT_LINE(r.out, "wrote 3 elements to Samples, room for 61 more");
  EXPECT_LINE(r.out, "Results: 5 -6 7  (0 more waiting)");
  // The elapsed time that follows varies from run to run, so the match stops just before it.
  EXPECT_CONTAINS(r.out, "streamed " + dir.file("in.csv") + " into Samples: 100 elements in ");
  EXPECT_CONTAINS(r.out, "streamed Results into " + dir.file("out.csv") + ": 100 elements in ");
  // Equal bytes prove that nothing was lost, repeated or reordered, and that numbers are written
  // in the form they were read in.
  EXPECT_EQ(samples, readFile(dir.file("out.csv")));
  EXPECT_LINE(r.out, "asserted 0x00000004 (Ready)");
  EXPECT_LINE(r.out, "acknowledged 0x00000004 (Ready)");
  EXPECT_LINE(r.out,
              "warning: KavrelDll_WaitOnIrqs returned 61060 kStatusIrqTimeout (the interrupt wait "
              "timed out)");
  EXPECT_LINE(r.out, "asserted 0x00000000, timed out after 20 ms");
  EXPECT_LINE(r.out, "state = 1 (running on the simulated target)");
  // The session that stdin left open is closed at its end.
  EXPECT_TRUE(r.out.size() >= 7 && r.out.compare(r.out.size() - 7, 7, "closed\n") == 0) << r.out;
}

// Integers show in the radix that --radix or the radix command chooses; outside a
// terminal the default is decimal, so that scripts parse one form.
TEST(ShellSession, ShowsIntegersInTheRadixChosen) {
  const std::string script =
      "write Offset -2\nread Offset\nstart Results\nfifo-write Samples -6\nfifo-read Results 1\n"
      "radix both\nread Offset\nradix dec\nread Offset\n";
  struct Case {
    const char* radix;
    const char* offset;  // how -2, an I16, shows
    const char* fifo;    // how -6 read back from the I32 FIFO shows
  } cases[] = {
      {nullptr, "Offset = -2", "Results: -6  (0 more waiting)"},
      {"dec", "Offset = -2", "Results: -6  (0 more waiting)"},
      {"hex", "Offset = 0xfffe", "Results: 0xfffffffa  (0 more waiting)"},
      {"both", "Offset = -2 (0xfffe)", "Results: -6 (0xfffffffa)  (0 more waiting)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radix ? c.radix : "default");
    std::vector<std::string> args = shellArgs();
    if (c.radix != nullptr) args.insert(args.end(), {"--radix", c.radix});
    const CliResult r = runCli(args, script);
    ASSERT_EQ(0, r.exitCode) << r.out << r.err;
    EXPECT_LINE(r.out, c.offset);
    EXPECT_LINE(r.out, c.fifo);
    // Then the radix command decides, whatever the option said.
    EXPECT_LINE(r.out, "Offset = -2 (0xfffe)");
    EXPECT_LINE(r.out, "Offset = -2");
  }
}

TEST(ShellSession, StreamsInTransfersThatFitTheConfiguredDepth) {
  // Results is 64 deep in the bitfile and configured to 16: transfers sized for 64
  // would be refused as larger than the FIFO can ever hold.
  TempFolder dir;
  std::string samples;
  // 40 elements cannot pass through a depth of 16 in fewer than three transfers, such as 16, 16
  // and 8. What Results has no room for can wait in Samples, which keeps its 64, so the first
  // stream can end before anything is read.
  for (int i = 0; i < 40; ++i) samples += std::to_string(i) + "\n";
  writeFile(dir.file("in.csv"), samples);
  // The depth is set before the FIFO is started and before any data moves.
  const CliResult r = runCli(
      shellArgs(), "configure Results 16\nstart Results\nstream Samples 40 " + dir.file("in.csv") +
                       "\nstream Results 40 " + dir.file("out.csv") + "\n");
  ASSERT_EQ(0, r.exitCode) << r.out << r.err;
  EXPECT_LINE(r.out, "Results depth 16 (asked for 16)");
  EXPECT_EQ(samples, readFile(dir.file("out.csv")));
}

TEST(ShellSession, RunsOnAVirtualClockThatItReadsAndMoves) {
  std::vector<std::string> args = shellArgs();
  args.insert(args.end(), {"--clock", "virtual"});
  const CliResult r = runCli(args,
                             "clock\n"
                             "reserve-irq\n"
                             "wait-irq Ready 3600000\n"
                             "clock\n"
                             "clock advance 250us\n"
                             "clock until 3601s\n"
                             "clock idle 5s\n");
  ASSERT_EQ(0, r.exitCode) << r.out << r.err;
  EXPECT_LINE(r.out, "cli0: virtual clock at 0.000000000 s");
  EXPECT_LINE(r.out, "asserted 0x00000000, timed out after 3600000 ms");
  EXPECT_LINE(r.out, "cli0: virtual clock at 3600.000000000 s");
  EXPECT_LINE(r.out, "cli0: virtual clock at 3600.000250000 s");
  EXPECT_LINE(r.out, "cli0: virtual clock at 3601.000000000 s");
  // Idle at once, since nothing is due: the last two lines read the same time.
  EXPECT_NE(r.out.find("3601.000000000"), r.out.rfind("3601.000000000")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("not idle")) << r.out;

  // A wall clock is read, not moved.
  const CliResult wall =
      runCli({"run-script", "-", "-b", cliBitfile(), "-r", "cli-wall", "--clock", "wall"},
             "clock\nexpect kSimStatusClockNotVirtual clock advance 1ms\n");
  EXPECT_EQ(0, wall.exitCode) << wall.out << wall.err;
  EXPECT_CONTAINS(wall.out, "cli-wall: wall clock, ");
  const CliResult bad = runCli({"shell", "-b", cliBitfile(), "-r", "cli0", "--clock", "lunar"});
  EXPECT_EQ(2, bad.exitCode) << bad.err;
}

TEST(RunScript, OpensItsOwnSessionsAndChecksExpectedStatuses) {
  TempFolder dir;
  // The bitfile's path is quoted so that a blank in the build folder's name does not split it.
  // Statuses to expect are given both by name and by number. The second open adds the signature,
  // which has to equal the one in the bitfile.
  writeFile(dir.file("script.txt"), "open \"" + cliBitfile() +
                                        "\" cli1\n"
                                        "expect kSimStatusWriteToIndicator write Temperature 3\n"
                                        "expect -64031 read Gain:I16\n"
                                        "expect kStatusRunWarning run\n"
                                        "fifo-write FramesIn 010203 a0b0c0\n"
                                        "fifo-read FramesOut 2\n"
                                        "close\n"
                                        "open \"" +
                                        cliBitfile() +
                                        "\" cli1 C11C0DE5\n"
                                        "read Ticks\n"
                                        "close\n");
  const CliResult r = runCli({"run-script", dir.file("script.txt")});
  // Exit code 0 shows that a failure announced by expect does not count against the script.
  ASSERT_EQ(0, r.exitCode) << r.out << r.err;
  EXPECT_LINE(r.out,
              "got -64033 kSimStatusWriteToIndicator (the register is an indicator; only the "
              "target writes it) as expected");
  EXPECT_CONTAINS(r.out, "got -64031 kSimStatusRegisterTypeMismatch");
  EXPECT_CONTAINS(r.out, "got 61003 kStatusRunWarning");
  // Two elements of three bytes each come back in the order in which they were written.
  EXPECT_LINE(r.out, "FramesOut: 010203 a0b0c0  (0 more waiting)");
  // Ticks is a counter with step 10, and its first read is expected to give 0, not 10.
  EXPECT_LINE(r.out, "Ticks = 0");
}

TEST(RunScript, ExpectFailsWhenTheCommandSucceeds) {
  // The dash takes the script from standard input, which is why the message below names its source
  // as stdin. The options open the session before the first line runs.
  const CliResult r = runCli({"run-script", "-", "-b", cliBitfile(), "-r", "cli2"},
                             "expect kSimStatusWriteToIndicator write Gain 1\necho not reached\n");
  EXPECT_EQ(1, r.exitCode);
  EXPECT_CONTAINS(r.err,
                  "stdin:1: error: expected -64033 kSimStatusWriteToIndicator (the register is an "
                  "indicator; only the target writes it), got 0 kStatusSuccess");
  // The echo on the second line is a marker: its text would appear if the script had gone on.
  EXPECT_FALSE(contains(r.out, "not reached"));
}

struct FailureCase {
  const char* name;
  const char* line;
  std::string message;  // in stderr, after "stdin:1: "
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.line;
}

class ShellFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ShellFailure, StopsWithTheExportStatusAndNameOrTheReason) {
  // The second line must not run; its echo would betray a script that went on after the failure.
  const CliResult r = runCli(shellArgs(), std::string(GetParam().line) + "\necho not reached\n");
  EXPECT_EQ(1, r.exitCode) << r.out << r.err;
  EXPECT_CONTAINS(r.err, std::string("stdin:1: ") + GetParam().message);
  EXPECT_FALSE(contains(r.out, "not reached")) << r.out;
  // The session is still closed on the way out.
  EXPECT_LINE(r.out, "closed");
}

INSTANTIATE_TEST_SUITE_P(
    Cli, ShellFailure,
    ::testing::Values(
        FailureCase{"WriteIndicator", "write Temperature 1",
                    "error: KavrelDll_WriteSgl failed: -64033 kSimStatusWriteToIndicator (the "
                    "register is an indicator; only the target writes it)"},
        FailureCase{"UnknownOffset", "read 0x999:U32",
                    "error: KavrelDll_ReadU32 failed: -64030 kSimStatusUnknownRegister"},
        FailureCase{"WrongType", "read Gain:I16",
                    "error: KavrelDll_ReadI16 failed: -64031 kSimStatusRegisterTypeMismatch"},
        FailureCase{"WrongLength", "read-array Taps 3",
                    "error: KavrelDll_ReadArrayI8 failed: -64032 kSimStatusRegisterLengthMismatch"},
        FailureCase{"ValueOutOfRange", "write Offset 40000",
                    "error: not a valid I16 value: \"40000\" (out of range)"},
        FailureCase{"NotANumber", "write Gain twelve", "error: not a valid U32 value: \"twelve\""},
        FailureCase{"FifoTimeout", "fifo-read Results 1 30",
                    "error: KavrelDll_ReadFifoI32 failed: -50400 kStatusFifoTimeout (a FIFO read, "
                    "write or acquire timed out) with a timeout of 30 ms"},
        FailureCase{"WrongDirection", "fifo-read Samples 1",
                    "error: Samples is a host-to-target FIFO; write it with fifo-write"},
        FailureCase{"WaitWithoutContext", "wait-irq Ready 10",
                    "error: KavrelDll_WaitOnIrqs failed: -64060 kSimStatusIrqContextNotReserved"},
        FailureCase{"UnknownName", "read Gian",
                    "error: the bitfile has no register named \"Gian\"; did you mean \"Gain\"?"},
        FailureCase{"UnknownIrq", "wait-irq Done 10",
                    "error: the bitfile has no interrupt named \"Done\""},
        FailureCase{"UnknownCommand", "frobnicate 1", "unknown command \"frobnicate\""},
        FailureCase{"MissingArgument", "read", "usage: read REGISTER"},
        FailureCase{"StreamFileMissing", "stream Samples 10 /nonexistent/in.csv",
                    "error: /nonexistent/in.csv: " + missingFileSentence("/nonexistent/in.csv")},
        FailureCase{"MistypedCommand", "raed Gain",
                    "unknown command \"raed\"; did you mean \"read\"?"},
        FailureCase{"MistypedFifo", "fifo-read Result 1",
                    "error: the bitfile has no FIFO named \"Result\"; did you mean \"Results\"?"},
        FailureCase{
            "MistypedIrq", "wait-irq ready 1",
            "error: the bitfile has no interrupt named \"ready\"; did you mean \"Ready\"?"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShellKeepGoing, RunsEveryLineAndStillFails) {
  std::vector<std::string> args = shellArgs();
  args.push_back("--keep-going");
  // Without the option, piped input stops at its first failing line, as the table above expects.
  // Here two lines fail in different ways, and the third proves that execution went on.
  const CliResult r = runCli(args, "write Temperature 1\nread Gian\necho reached\n");
  EXPECT_EQ(1, r.exitCode);
  EXPECT_CONTAINS(r.err, "stdin:1: error: KavrelDll_WriteSgl failed: -64033");
  // The number has moved on to 2, so each failure is reported against its own line.
  EXPECT_CONTAINS(r.err, "stdin:2: error: the bitfile has no register named");
  EXPECT_LINE(r.out, "reached");
}

struct CommandLineCase {
  const char* name;
  std::vector<std::string> args;
  int exitCode;
  std::string message;  // in stderr
};

void PrintTo(const CommandLineCase& c, std::ostream* os) {
  *os << c.name;
}

class CommandLineFailure : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineFailure, ExitsNonZeroWithAClearMessage) {
  const CliResult r = runCli(GetParam().args);
  EXPECT_EQ(GetParam().exitCode, r.exitCode) << r.out << r.err;
  EXPECT_CONTAINS(r.err, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, CommandLineFailure,
    ::testing::Values(
        CommandLineCase{"NoSubcommand", {}, 2, "A subcommand is required"},
        CommandLineCase{"UnknownSubcommand",
                        {"frob"},
                        2,
                        "kavrel: unknown command \"frob\" (info, status, shell, run-script, "
                        "stream, targets, record, replay, version, clock, "
                        "help)"},
        CommandLineCase{"MistypedSubcommand",
                        {"strem"},
                        2,
                        "unknown command \"strem\"; did you mean \"stream\"?"},
        CommandLineCase{
            "ShellWithoutResource", {"shell", "--bitfile", "x.json"}, 2, "--resource is required"},
        // An unknown option is reported as itself, not as the required one it left out.
        CommandLineCase{"MistypedRequiredOption",
                        {"shell", "--bitfle", "x.json", "--resource", "cli0"},
                        2,
                        "kavrel shell: unknown option \"--bitfle\"; did you mean \"--bitfile\"?"},
        CommandLineCase{"MistypedFlagWithAValue",
                        {"info", "--jsn=1", cliBitfile()},
                        2,
                        "kavrel info: unknown option \"--jsn\"; did you mean \"--json\"?"},
        CommandLineCase{"UnknownOption",
                        {"status", "--frobnicate", "0"},
                        2,
                        "kavrel status: unknown option \"--frobnicate\" (\"kavrel status --help\" "
                        "lists the options)"},
        CommandLineCase{"RunScriptHalfASession",
                        {"run-script", "-", "--bitfile", "x.json"},
                        2,
                        "requires --resource"},
        CommandLineCase{
            "RunScriptMissingFile",
            {"run-script", "/nonexistent/script"},
            1,
            "kavrel: error: /nonexistent/script: " + missingFileSentence("/nonexistent/script")},
        CommandLineCase{"OpenMissingBitfile",
                        {"shell", "--bitfile", "/nonexistent.json", "--resource", "cli0"},
                        1,
                        "command line: error: KavrelDll_Open failed: -64020 "
                        "kSimStatusBitfileNotFound (the bitfile cannot be opened or read)"},
        CommandLineCase{
            "OpenWrongSignature",
            {"shell", "--bitfile", cliBitfile(), "--resource", "cli0", "--signature", "DEADBEEF"},
            1,
            "KavrelDll_Open failed: -64025 kSimStatusSignatureMismatch"},
        CommandLineCase{"StreamWithoutLegs",
                        {"stream", "-b", cliBitfile(), "-r", "cli0", "-n", "5"},
                        2,
                        "give --write FIFO=FILE, --read FIFO=FILE, or both"},
        CommandLineCase{
            "StreamBadLeg",
            {"stream", "-b", cliBitfile(), "-r", "cli0", "-n", "5", "--read", "Results"},
            2,
            "--read takes FIFO=FILE"},
        CommandLineCase{
            "StreamNegativeCount",
            {"stream", "-b", cliBitfile(), "-r", "cli0", "-n", "-5", "--read", "Results=x.csv"},
            1,
            "the count must be a number, not \"-5\""},
        CommandLineCase{
            "StreamWrongDirection",
            {"stream", "-b", cliBitfile(), "-r", "cli0", "-n", "5", "--write", "Results=x.csv"},
            1,
            "Results is a target-to-host FIFO: use --read"},
        CommandLineCase{
            "StreamReadTimeout",
            {"stream", "-b", cliBitfile(), "-r", "cli0", "-n", "5", "--timeout", "20", "--read",
             "Results=/dev/null"},
            1,
            "kavrel: error: KavrelDll_ReadFifoI32 failed: -50400 kStatusFifoTimeout (a "
            "FIFO read, write or acquire timed out) after 0 of 5 elements of Results, with a "
            "timeout of 20 ms per transfer"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- stream ------------------------------------------------------------------------

TEST(StreamCommand, MovesCsvThroughTheLoopbackWithoutLossOrDuplicates) {
  TempFolder dir;
  // Many times the FIFOs' depth of 64, so the rings wrap over and over.
  std::string samples;
  // The multiplication is done in unsigned 64 bits and does not overflow. The remainder lies
  // between 0 and 2000000010, so after the subtraction each value fits an I32: i = 0 gives
  // -1000000000 and i = 1 gives -345564250. All 5000 values differ, so a lost, repeated or swapped
  // element changes the output file.
  for (int i = 0; i < 5000; ++i)

    samples +=
        std::to_string(static_cast<int64_t>(i * 2654435761ull % 2000000011) - 1000000000) + "\n";
  writeFile(dir.file("in.csv"), samples);
  // Both directions belong to one command because they have to overlap: 5000 elements cannot wait
  // in two FIFOs of 64 until a later command reads them.
  const CliResult r =
      runCli({"stream", "-b", cliBitfile(), "-r", "cli0", "-n", "5000", "--write",
              "Samples=" + dir.file("in.csv"), "--read", "Results=" + dir.file("out.csv")});
  ASSERT_EQ(0, r.exitCode) << r.out << r.err;
  EXPECT_EQ(samples, readFile(dir.file("out.csv")));
  EXPECT_CONTAINS(r.out, "wrote " + dir.file("in.csv") + " into Samples: 5000 elements in ");
  EXPECT_CONTAINS(r.out, "read Results into " + dir.file("out.csv") + ": 5000 elements in ");
  // Not a terminal: no progress bar.
  EXPECT_FALSE(contains(r.out, "\r")) << r.out;
  EXPECT_FALSE(contains(r.out, "ETA")) << r.out;
}

TEST(StreamCommand, MovesBinaryCompositeElementsByteForByte) {
  TempFolder dir;
  std::string bytes;
  // 37 is odd, so the low byte runs through all 256 values before it repeats, zero and line ends
  // among them. It starts 11, 48, 85. The period of 256 is no multiple of 3, so successive
  // elements do not settle into one short pattern.
  for (int i = 0; i < 300 * 3; ++i) bytes += static_cast<char>((i * 37 + 11) & 0xFF);
  writeFile(dir.file("frames.bin"), bytes);
  // The count is in elements, not bytes: 300 elements of 3 bytes make up the 900 bytes of the
  // file.
  const CliResult r =
      runCli({"stream", "-b", cliBitfile(), "-r", "cli0", "-n", "300", "--write",
              "FramesIn=" + dir.file("frames.bin"), "--read", "FramesOut=" + dir.file("back.bin")});
  ASSERT_EQ(0, r.exitCode) << r.out << r.err;
  EXPECT_EQ(bytes, readFile(dir.file("back.bin")));
}

TEST(StreamCommand, RefusesAFileShorterThanTheCount) {
  TempFolder dir;
  // Three elements against the ten asked for; the message must give both numbers.
  writeFile(dir.file("in.csv"), "1\n2\n3\n");
  const CliResult r = runCli({"stream", "-b", cliBitfile(), "-r", "cli0", "-n", "10", "--write",
                              "Samples=" + dir.file("in.csv")});
  EXPECT_EQ(1, r.exitCode);
  EXPECT_CONTAINS(r.err, dir.file("in.csv") + " holds only 3 elements of I32; 10 were asked for");
}

TEST(StreamCommand, ABadInputEndsBothSidesEvenWithoutATimeout) {
  // The reader waits forever for elements; the writer's failure must end it.
  TempFolder dir;
  writeFile(dir.file("in.csv"), "1\n2\nthree\n");
  // runCli waits for the process without a limit, so if the reader were not released this test
  // would hang instead of failing.
  const CliResult r = runCli({"stream", "-b", cliBitfile(), "-r", "cli0", "-n", "100", "--timeout",
                              "forever", "--write", "Samples=" + dir.file("in.csv"), "--read",
                              "Results=" + dir.file("out.csv")});
  EXPECT_EQ(1, r.exitCode);
  // Two good lines come first and lines count from 1, so the fault is at 3. The folder's part of
  // the path is left out of the match.
  EXPECT_CONTAINS(r.err, "in.csv:3: not a valid I32 value: \"three\"");
}

TEST(StreamCommand, AFailedOutputEndsTheWriterEvenWithoutATimeout) {
  // The reader cannot store what it reads; the writer, waiting for ever for room
  // in the full FIFOs, must give up too, and the reader's failure is reported.
  TempFolder dir;
  // 20000 elements of 4 bytes, each 0x5A5A5A5A. That is far more than both FIFOs can hold, so the
  // writer is sure to run out of room once nobody reads.
  writeFile(dir.file("in.bin"), std::string(20000 * sizeof(int32_t), '\x5a'));
  // /dev/full is a Linux device that can be opened but reports a full disk on every write, which
  // makes the output fail without filling a real one.
  const CliResult r =
      runCli({"stream", "-b", cliBitfile(), "-r", "cli0", "-n", "20000", "--timeout", "forever",
              "--write", "Samples=" + dir.file("in.bin"), "--read", "Results=/dev/full"});
  EXPECT_EQ(1, r.exitCode);
  EXPECT_CONTAINS(r.err, "kavrel: error: /dev/full: write failed");
}

}  // namespace
}  // namespace kavrel_cli_test
