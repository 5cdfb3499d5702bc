// The kavrel tool on a design that breaks a rule: the shell, run-script and
// stream each print the adapter's sentence, with the port, the rule and the
// cycle, after the code and its meaning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_assertions.h"
#include "cli_runner.h"

namespace {

using kavrel_cli_test::CliResult;
using kavrel_cli_test::runCli;
using kavrel_cli_test::TempFolder;
using kavrel_cli_test::writeFile;

const std::string kBroken = std::string(KAVREL_RTL_MODELS) + "/broken";
const std::string kBitfile = kBroken + "/broken_out.json";

TEST(RtlTools, EveryWayOfRunningCommandsShowsTheAdaptersSentence) {
  TempFolder dir;
  writeFile(dir.file("script.txt"), "open \"" + kBitfile + "\" rtl0\nread Same\n");
  const std::string sameCycle =
      "port s_axil: the design raised RVALID in the cycle of its read address handshake at "
      "cycle 5; config.responseWithAddress accepts";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string sentence;
  };
  const Case cases[] = {
      {"shell", {"shell", "-b", kBitfile, "-r", "rtl0"}, "read Same\n", sameCycle},
      {"run-script", {"run-script", dir.file("script.txt")}, "", sameCycle},
      // Nobody drains the design's buffer fast enough, so TREADY goes low and
      // the design drops TVALID under it.
      {"stream",
       {"stream", "-b", kBitfile, "-r", "rtl0", "-n", "1000000", "--read",
        "Out=" + dir.file("out.csv")},
       "",
       "port m_Out: the design dropped TVALID before TREADY at cycle "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliResult r = runCli(c.args, c.input, {"KAVREL_TRUSTED_PLUGIN_DIRS=" + kBroken});
    EXPECT_NE(0, r.exitCode) << r.out << r.err;
    EXPECT_CONTAINS(r.err, "-64074 kSimStatusRtlProtocolViolation (");
    EXPECT_CONTAINS(r.err, c.sentence);
  }
}

TEST(RtlTools, TheShellPausesAndResumesTheWaveforms) {
  const CliResult r =
      runCli({"shell", "-b", kBitfile, "-r", "rtl0"}, "waves off\nwaves on\nwaves sideways\n",
             {"KAVREL_TRUSTED_PLUGIN_DIRS=" + kBroken});
  EXPECT_CONTAINS(r.out, "waveforms off\nwaveforms on\n");
  EXPECT_CONTAINS(r.err, "waves takes on or off, not sideways");
}

}  // namespace
