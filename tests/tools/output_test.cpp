// Output for scripts and files that are never lost: the JSON of info, status,
// targets and stream parsed back, the versions, and a stream's output file that
// appears whole or not at all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "cli_assertions.h"
#include "cli_runner.h"

namespace kavrel_cli_test {
namespace {

using nlohmann::json;

// The files of a folder whose names start with prefix.
std::vector<std::string> filesStartingWith(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> names;
  // The iterator does not descend into subfolders and gives the entries in no set order, so a
  // caller may rely on the number of names but not on which comes first. A folder that does not
  // exist makes it throw.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // A backward search from position 0 can match only at the start, so this is a starts-with
    // test. With the prefix "out.csv." the finished "out.csv" is left out, since it has no second
    // dot, while "out.csv.partial-1" is found.
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  return names;
}

// ---- JSON ------------------------------------------------------------------------

TEST(JsonOutput, InfoDescribesEveryMemberOfTheBitfile) {
  const CliResult r = runCli({"info", "--json", cliBitfile()});
  // An assertion, because parsing empty or broken output would throw and hide the message on
  // standard error.
  ASSERT_EQ(0, r.exitCode) << r.err;
  const json j = json::parse(r.out);
  EXPECT_EQ(cliBitfile(), j.at("bitfile"));
  EXPECT_EQ("cli-test", j.at("image"));
  EXPECT_EQ("C11C0DE5", j.at("signature"));
  EXPECT_EQ(1, j.at("formatVersion"));
  // The indexes tie this test to the order of declarations in the bitfile: Taps must stay the
  // fifth register and, below, FramesIn the third FIFO and Fault the second interrupt. A missing
  // index makes at() throw, which fails the test.
  const json& taps = j.at("registers").at(4);
  // Comparing the complete object also fails when a member is added, unlike the member-by-member
  // checks of the FIFO below.
  EXPECT_EQ(
      json({{"name", "Taps"}, {"offset", 64}, {"type", "I8"}, {"kind", "control"}, {"length", 4}}),
      taps);
  const json& frames = j.at("fifos").at(2);
  EXPECT_EQ("FramesIn", frames.at("name"));
  EXPECT_EQ("hostToTarget", frames.at("direction"));
  EXPECT_EQ("Composite", frames.at("type"));
  EXPECT_EQ(3, frames.at("elementBytes"));
  EXPECT_EQ(16, frames.at("depth"));
  // The mask is the bit of the interrupt's number: 1 << 5 is 32.
  EXPECT_EQ(json({{"name", "Fault"}, {"number", 5}, {"mask", 32}}), j.at("interrupts").at(1));
  EXPECT_EQ("loopback", j.at("models").at(0).at("kind"));
}

TEST(JsonOutput, StatusGivesOneCodeOrEveryCode) {
  const CliResult one = runCli({"status", "--json", "kSimStatusUndeclaredResource"});
  ASSERT_EQ(0, one.exitCode) << one.err;
  const json j = json::parse(one.out);
  EXPECT_EQ(-64095, j.at("code"));
  EXPECT_EQ("kSimStatusUndeclaredResource", j.at("name"));
  EXPECT_EQ("error", j.at("kind"));
  EXPECT_EQ("simulated target", j.at("origin"));

  const CliResult all = runCli({"status", "--all", "--json"});
  ASSERT_EQ(0, all.exitCode) << all.err;
  const json list = json::parse(all.out);
  ASSERT_TRUE(list.is_array());
  // The flags are gathered over the whole list, so the order of the codes does not matter. Code
  // and kind must agree on the same entry, and a list that held just errors would leave both flags
  // false.
  bool success = false, warning = false;
  for (const json& s : list) {
    success = success || (s.at("code") == 0 && s.at("kind") == "success");
    warning = warning || (s.at("code") == 61003 && s.at("kind") == "warning");
  }
  EXPECT_TRUE(success && warning) << all.out;
}

TEST(JsonOutput, StreamEndsWithOneSummaryObject) {
  TempFolder dir;
  writeFile(dir.file("in.csv"), "1\n2\n3\n4\n");
  const CliResult r =
      runCli({"stream", "-b", cliBitfile(), "-r", "cli0", "-n", "4", "--json", "--write",
              "Samples=" + dir.file("in.csv"), "--read", "Results=" + dir.file("out.csv")});
  ASSERT_EQ(0, r.exitCode) << r.out << r.err;
  const json j = json::parse(r.out);  // nothing else on standard output
  EXPECT_EQ(true, j.at("ok"));
  EXPECT_EQ(4, j.at("count"));
  EXPECT_EQ("Samples", j.at("write").at("fifo"));
  EXPECT_EQ(dir.file("in.csv"), j.at("write").at("from"));
  EXPECT_EQ(4, j.at("write").at("elements"));
  EXPECT_EQ(dir.file("out.csv"), j.at("read").at("to"));
  EXPECT_EQ(4, j.at("read").at("elements"));
  EXPECT_EQ(4, j.at("read").at("elementBytes"));
  // The member has to be present and null; at() throws when it is absent.
  EXPECT_TRUE(j.at("error").is_null());
  EXPECT_EQ("1\n2\n3\n4\n", readFile(dir.file("out.csv")));
}

TEST(JsonOutput, AFailedStreamStillEndsWithItsSummary) {
  TempFolder dir;
  // No --write is given, so nothing enters the loopback and the read has to run into its 30 ms
  // timeout with zero elements.
  const CliResult r = runCli({"stream", "-b", cliBitfile(), "-r", "cli0", "-n", "5", "--timeout",
                              "30", "--json", "--read", "Results=" + dir.file("out.csv")});
  EXPECT_EQ(1, r.exitCode);
  const json j = json::parse(r.out);
  EXPECT_EQ(false, j.at("ok"));
  EXPECT_EQ(0, j.at("read").at("elements"));
  EXPECT_CONTAINS(j.at("error").get<std::string>(), "kStatusFifoTimeout");
  EXPECT_TRUE(j.at("keptAt").is_null()) << "nothing arrived, so nothing is kept";
}

// ---- versions and help --------------------------------------------------------------

// A bitfile's texts reach the terminal escaped, also inside the simulated target's
// sentence about it: here the name of a member it does not know.
TEST(TerminalSafety, ControlCharactersOfABitfileArePrintedEscaped) {
  TempFolder dir;
  const std::string bitfile = dir.file("hostile.json");
  // The doubled backslashes put JSON escapes into the file, not raw control bytes, so the text is
  // valid JSON and the control characters first appear when the member's name is parsed.
  writeFile(bitfile,
            "{\"format\": \"kavrel-sim-bitfile\", \"formatVersion\": 1, \"image\": \"x\", "
            "\"signature\": \"AB12\", \"\\u001b[2J\\u001b]0;pwned\\u0007\\n\": 1}");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"info", bitfile},
        std::vector<std::string>{"shell", "-b", bitfile, "-r", "cli0"}}) {
    SCOPED_TRACE(args[0]);
    const CliResult r = runCli(args);
    EXPECT_EQ(1, r.exitCode) << r.err;
    EXPECT_CONTAINS(r.err, "unknown member \"\\x1b[2J\\x1b]0;pwned\\x07\\n\"");
    // Both streams are scanned byte by byte, with the newline as the one byte below 0x20 let
    // through. The cast matters where char is signed: a UTF-8 byte such as 0xc3 would otherwise be
    // negative and fail the comparison.
    for (const char c : r.out + r.err)
      EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << r.err;
  }
}

TEST(Versions, EveryFormGivesTheSameVersions) {
  const CliResult flag = runCli({"--version"});
  const CliResult command = runCli({"version"});
  ASSERT_EQ(0, flag.exitCode) << flag.err;
  EXPECT_EQ(flag.out, command.out);
  // KAVREL_EXPECTED_VERSION has to be a string literal, as it is joined to the text before it at
  // compile time.
  EXPECT_LINE(flag.out, "kavrel " KAVREL_EXPECTED_VERSION);
  EXPECT_LINE(flag.out, "  simulated target        " KAVREL_EXPECTED_VERSION);
  const CliResult j = runCli({"version", "--json"});
  ASSERT_EQ(0, j.exitCode) << j.err;
  const json v = json::parse(j.out);
  EXPECT_EQ(KAVREL_EXPECTED_VERSION, v.at("library"));
  EXPECT_EQ(KAVREL_EXPECTED_VERSION, v.at("simulatedTarget"));
  EXPECT_EQ(1, v.at("protocols").at("pluginInterface"));
  EXPECT_TRUE(v.at("protocols").contains("remoteServer"));
}

TEST(Help, IsAnAliasOfTheHelpOption) {
  EXPECT_EQ(runCli({"--help"}).out, runCli({"help"}).out);
  const CliResult stream = runCli({"help", "stream"});
  EXPECT_EQ(0, stream.exitCode);
  EXPECT_EQ(runCli({"stream", "--help"}).out, stream.out);
  // A known option in the text shows that the two equal outputs are real help, not two empty
  // strings.
  EXPECT_CONTAINS(stream.out, "--force");
}

// ---- nothing lost by a stream ----------------------------------------------------------

TEST(StreamOutput, AStreamThatBringsNothingLeavesTheExistingFileAsItWas) {
  TempFolder dir;
  const std::string out = dir.file("out.csv");
  writeFile(out, "precious\n");
  // Without --force the file is not replaced, and the refusal comes before any wait.
  const CliResult refused =
      runCli({"stream", "-b", cliBitfile(), "-r", "cli0", "-n", "5", "--read", "Results=" + out});
  EXPECT_EQ(1, refused.exitCode);
  EXPECT_CONTAINS(refused.err, out + ": exists; give --force to replace it");
  EXPECT_EQ("precious\n", readFile(out));
  // With --force, a stream that fails before any element arrived still keeps it.
  const CliResult failed = runCli({"stream", "-b", cliBitfile(), "-r", "cli0", "-n", "5",
                                   "--timeout", "30", "--force", "--read", "Results=" + out});
  EXPECT_EQ(1, failed.exitCode);
  EXPECT_CONTAINS(failed.err, "with a timeout of 30 ms per transfer");
  EXPECT_EQ("precious\n", readFile(out));
  EXPECT_TRUE(filesStartingWith(dir.file(""), "out.csv.").empty()) << "no temporary file stays";
}

TEST(StreamOutput, APartialStreamKeepsWhatArrivedUnderATemporaryNameAndSaysWhere) {
  TempFolder dir;
  const std::string out = dir.file("out.csv");
  writeFile(out, "precious\n");
  // A depth of 16 makes transfers of 8: ten elements go round the loopback, so the
  // first transfer brings 8 and the second waits in vain.
  const CliResult r = runCli({"shell", "-b", cliBitfile(), "-r", "cli0"},
                             "configure Results 16\nstart Results\n"
                             "fifo-write Samples 1 2 3 4 5 6 7 8 9 10\ntimeout 50\n"
                             "stream --force Results 16 " +
                                 out + "\n");
  EXPECT_EQ(1, r.exitCode);
  EXPECT_EQ("precious\n", readFile(out));
  const std::vector<std::string> kept = filesStartingWith(dir.file(""), "out.csv.partial-");
  // An assertion, because kept[0] is read below. Exactly one match also shows that no second
  // temporary file was left behind.
  ASSERT_EQ(1u, kept.size()) << r.err;
  EXPECT_CONTAINS(r.err, "the 8 elements that arrived are in " + dir.file(kept[0]));
  EXPECT_EQ("1\n2\n3\n4\n5\n6\n7\n8\n", readFile(dir.file(kept[0])));
}

TEST(StreamOutput, ReplacesTheFileWholeWithForce) {
  TempFolder dir;
  const std::string out = dir.file("out.csv");
  writeFile(out, "old\n");
  writeFile(dir.file("in.csv"), "5\n6\n");
  // The order of the script matters: Samples is filled from in.csv before Results is read, since
  // the loopback returns what was sent. Both counts are 2, matching the two lines of the input.
  const CliResult r = runCli({"shell", "-b", cliBitfile(), "-r", "cli0"},
                             "start Results\nstream Samples 2 " + dir.file("in.csv") +
                                 "\nstream --force Results 2 " + out + "\n");
  ASSERT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ("5\n6\n", readFile(out));
  EXPECT_TRUE(filesStartingWith(dir.file(""), "out.csv.").empty());
  // The struct keyword is needed, because the function stat hides the type of the same name.
  struct stat st {};
  ASSERT_EQ(0, stat(out.c_str(), &st));
  // 0044 is the read bits of group and others, and one of them is enough. With the common umask
  // 022 a new file has mode 0644, which passes; 0600, the mode mkstemp gives, does not.
  EXPECT_NE(0u, st.st_mode & 0044) << "the file gets a plain file's permissions, not owner-only";
}

// ---- folders named as what they are -------------------------------------------------------

TEST(Folders, AreRefusedByNameWhereAFileIsExpected) {
  TempFolder dir;
  const std::string folder = dir.file("");
  struct Case {
    std::vector<std::string> args;
    std::string mentions;
  };
  for (const Case& c : std::vector<Case>{
           {{"run-script", folder}, ": is a folder, not a file"},
           {{"info", folder}, ": is a folder, not a file"},
           {{"stream", "-b", cliBitfile(), "-r", "cli0", "-n", "1", "--write", "Samples=" + folder},
            ": is a folder, not a file"},
           {{"stream", "-b", cliBitfile(), "-r", "cli0", "-n", "1", "--read", "Results=" + folder},
            ": is a folder, not a file to write"}}) {
    const CliResult r = runCli(c.args);
    EXPECT_EQ(1, r.exitCode) << c.args[0] << ": " << r.err;
    EXPECT_CONTAINS(r.err, c.mentions);
    // A folder has to be recognised before its contents are parsed; a complaint about JSON would
    // point the user at the wrong mistake.
    EXPECT_FALSE(contains(r.err, "not well-formed JSON")) << r.err;
  }
}

}  // namespace
}  // namespace kavrel_cli_test
