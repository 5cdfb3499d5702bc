// Declared targets through the kavrel binary: an undeclared resource name fails
// every open with the target's sentence and a suggestion, and `kavrel targets`
// lists what exists and what is declared.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "cli_assertions.h"
#include "cli_runner.h"

namespace kavrel_cli_test {
namespace {

using nlohmann::json;

// dump() writes the folder as a quoted JSON string with its backslashes escaped, so a Windows path
// keeps the text well-formed. Only bench0 has a description, which lets the listing tests cover a
// target with one and a target without.
const std::string kTwoBoards = R"({
  "targets": [{"name": "bench0", "description": "the bench board"}, {"name": "rack1"}],
  "trusted_plugin_dirs": [)" + nlohmann::json(someAbsoluteFolder()).dump() +
                               R"(]
})";

// Holds the temporary folder for as long as the test needs the configuration in it, so an instance
// has to outlive each run that gets its env().
struct Configured {
  TempFolder dir;
  // Initialized from dir, so it must stay declared after it: members are built in declaration
  // order, whatever the constructor says.
  std::string path = dir.file("targets.json");
  explicit Configured(const std::string& text) { writeFile(path, text); }
  Environment env() const { return {"KAVREL_TARGETS_CONFIG=" + path}; }
};

// Every command that opens a session, each with a mistyped name.
struct OpenCase {
  const char* what;
  // An element that is exactly "SCRIPT" stands for the script's path, which is known only once the
  // test has its temporary folder.
  std::vector<std::string> args;
  // Serves as both the tool's standard input and the script file's content; a case uses whichever
  // its command reads.
  std::string input;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in OpenCase's namespace.
// Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const OpenCase& c, std::ostream* os) {
  *os << c.what;
}

class UndeclaredResource : public ::testing::TestWithParam<OpenCase> {};

TEST_P(UndeclaredResource, FailsTheOpenWithTheDeclaredNamesAndASuggestion) {
  const Configured config(kTwoBoards);
  // A copy, because GetParam() returns a const reference and the placeholder is replaced in place.
  std::vector<std::string> args = GetParam().args;
  std::string input = GetParam().input;
  const std::string script = config.dir.file("script.txt");
  for (std::string& a : args)
    if (a == "SCRIPT") a = script;
  // Written for every case, though only run-script names the file in its arguments.
  writeFile(script, input);
  const CliResult r = runCli(args, input, config.env());
  EXPECT_EQ(1, r.exitCode) << r.out << r.err;
  EXPECT_CONTAINS(r.err, "KavrelDll_Open failed: -64095 kSimStatusUndeclaredResource");
  // The same sentence is expected of "server:bnech0", so the message has to give the resource name
  // without its "server:" prefix.
  EXPECT_CONTAINS(r.err, "resource \"bnech0\" is not declared in " + config.path +
                             " (declared: bench0, rack1); did you mean \"bench0\"?");
}

// The "shell open" case starts on the declared bench0, then closes it and opens the mistyped name,
// so its failure comes from the open command inside the shell and not from the -r option.
INSTANTIATE_TEST_SUITE_P(
    Cli, UndeclaredResource,
    ::testing::Values(
        OpenCase{"shell", {"shell", "-b", cliBitfile(), "-r", "bnech0"}, ""},
        OpenCase{"shell open",
                 {"shell", "-b", cliBitfile(), "-r", "bench0"},
                 "close\nopen " + cliBitfile() + " bnech0\n"},
        OpenCase{"run-script", {"run-script", "SCRIPT"}, "open " + cliBitfile() + " bnech0\n"},
        OpenCase{"stream",
                 {"stream", "-b", cliBitfile(), "-r", "bnech0", "-n", "1", "--read",
                  "Results=/dev/null"},
                 ""},
        OpenCase{"server form", {"shell", "-b", cliBitfile(), "-r", "server:bnech0"}, ""}));

TEST(DeclaredTargets, OpenAndListWithTheirImageStateAndSessions) {
  const Configured config(kTwoBoards);
  // The listing runs inside the shell while its session is still open, hence the 1 for bench0's
  // sessions; the abort before it gives the state "aborted". Nothing opens rack1, so its image and
  // state are dashes and its count is 0.
  const CliResult r =
      runCli({"shell", "-b", cliBitfile(), "-r", "bench0"}, "abort\ntargets\n", config.env());
  ASSERT_EQ(0, r.exitCode) << r.out << r.err;
  EXPECT_LINE(r.out, "Configuration  " + config.path + " (only its targets open)");
  EXPECT_LINE(r.out, "  bench0  sim       yes       cli-test  aborted         1  the bench board");
  EXPECT_LINE(r.out, "  rack1   sim       yes       -         -               0");
}

TEST(DeclaredTargets, ListAsJsonWithTheDeclaredOnesOfAFreshProcess) {
  const Configured config(kTwoBoards);
  const CliResult r = runCli({"targets", "--json"}, "", config.env());
  ASSERT_EQ(0, r.exitCode) << r.out << r.err;
  const json j = json::parse(r.out);
  EXPECT_EQ(config.path, j.at("configuration"));
  // Has to be an ASSERT: the indexes 0 and 1 below are valid only when there are two elements, and
  // operator[] on a const json does not check them.
  ASSERT_EQ(2u, j.at("targets").size()) << r.out;
  const json& bench = j["targets"][0];
  EXPECT_EQ("bench0", bench.at("name"));
  EXPECT_EQ(true, bench.at("declared"));
  EXPECT_EQ("the bench board", bench.at("description"));
  // Nothing has opened it in this process: it exists only as a declaration.
  EXPECT_EQ(false, bench.at("exists"));
  // at() throws on an absent key, so the member must be present and null; leaving it out fails the
  // test too.
  EXPECT_TRUE(bench.at("image").is_null());
  EXPECT_TRUE(bench.at("state").is_null());
  EXPECT_EQ(0, bench.at("sessions"));
  EXPECT_EQ("rack1", j["targets"][1].at("name"));
}

TEST(DeclaredTargets, TheDefaultFileAppliesWhenNoVariableNamesOne) {
  TempFolder dir;
  const std::string folder = dir.file("config") + kFolderSeparator + "kavrel";
  // Creates both levels, config and kavrel. u8path reads the string as UTF-8, where a plain path
  // on Windows would take it in the system's code page.
  std::filesystem::create_directories(std::filesystem::u8path(folder));
  const std::string config = folder + kFolderSeparator + "targets.json";
  writeFile(config, kTwoBoards);
  const Environment env{"XDG_CONFIG_HOME=" + dir.file("config")};
  // The two runs work as a pair: refusing cli0 shows that the default file was read, and opening
  // rack1 shows that its declarations are what decides.
  const CliResult refused = runCli({"shell", "-b", cliBitfile(), "-r", "cli0"}, "", env);
  EXPECT_EQ(1, refused.exitCode);
  EXPECT_CONTAINS(refused.err, "resource \"cli0\" is not declared in " + config);
  const CliResult opened = runCli({"shell", "-b", cliBitfile(), "-r", "rack1"}, "read Gain\n", env);
  EXPECT_EQ(0, opened.exitCode) << opened.err;
}

TEST(Targets, WithoutAConfigurationEveryNameOpensAndTheOpenedOneIsListed) {
  const CliResult r = runCli({"shell", "-b", cliBitfile(), "-r", "anything7"}, "targets\n");
  ASSERT_EQ(0, r.exitCode) << r.out << r.err;
  EXPECT_LINE(r.out, "Configuration  none: every resource name creates its target on first use");
  EXPECT_LINE(r.out, "  anything7  sim       no        cli-test  running         1");
}

// A configuration that cannot be used fails every open and the listing, naming
// the member at fault: a broken file must not fall back to opening any name.
struct BadConfig {
  const char* what;
  std::string text;      // the file, or "" for a file that does not exist
  const char* mentions;  // nullptr: what the system says of a missing file
};

void PrintTo(const BadConfig& c, std::ostream* os) {
  *os << c.what;
}

class BrokenConfiguration : public ::testing::TestWithParam<BadConfig> {};

TEST_P(BrokenConfiguration, FailsTheListingAndEveryOpenWithItsReason) {
  const BadConfig& c = GetParam();
  TempFolder dir;
  const std::string path = dir.file("targets.json");
  // With empty text no file is written, yet the variable still names the path, which makes the
  // missing-file case.
  if (!c.text.empty()) writeFile(path, c.text);
  const Environment env{"KAVREL_TARGETS_CONFIG=" + path};
  const CliResult listed = runCli({"targets"}, "", env);
  EXPECT_EQ(1, listed.exitCode) << listed.out;
  EXPECT_CONTAINS(listed.err, "-64096 kSimStatusTargetsConfigInvalid");
  // The missing-file sentence depends on the path of this run's temporary folder, so the table
  // can't hold it and marks the case with nullptr.
  const std::string mentions = c.mentions ? c.mentions : missingFileSentence(path);
  EXPECT_CONTAINS(listed.err, path + ": " + mentions);
  const CliResult opened = runCli({"shell", "-b", cliBitfile(), "-r", "bench0"}, "", env);
  EXPECT_EQ(1, opened.exitCode) << opened.out;
  EXPECT_CONTAINS(opened.err, path + ": " + mentions);
}

// The indexes in the expected texts count from 0, so for a1 declared twice the second entry,
// targets[1], is the one reported. The deep nesting case closes all of its 100000 brackets: the
// text is balanced, so the depth limit must be what rejects it, not a syntax error.
INSTANTIATE_TEST_SUITE_P(
    Cli, BrokenConfiguration,
    ::testing::Values(BadConfig{"missing", "", nullptr},
                      BadConfig{"not json", "{\"targets\": [", "not well-formed JSON"},
                      BadConfig{"misspelled member", R"({"target": []})",
                                "configuration: unknown member \"target\""},
                      BadConfig{"bad name", R"({"targets": [{"name": "two words"}]})",
                                "targets[0].name: must be a resource name"},
                      BadConfig{"twice", R"({"targets": [{"name": "a1"}, {"name": "a1"}]})",
                                "targets[1].name: \"a1\" is declared twice"},
                      BadConfig{"relative plugin folder", R"({"trusted_plugin_dirs": ["plugins"]})",
                                "trusted_plugin_dirs[0]: must be an absolute folder path"},
                      BadConfig{"deep nesting", std::string(100000, '[') + std::string(100000, ']'),
                                "nests deeper than 16 levels"},
                      BadConfig{"newer format", R"({"formatVersion": 2})",
                                "formatVersion: only version 1 is supported"}));

}  // namespace
}  // namespace kavrel_cli_test
