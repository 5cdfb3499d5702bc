// Waveforms: a run's environment variable or the bitfile's trace member writes an
// FST file that GTKWave's fst2vcd reads, and a bitfile cannot aim the trace
// outside the working folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "plugin_support.h"
#include "rtl_support.h"

namespace {

using plugintest::Folder;
using rtltest::lastText;
using rtltest::Session;

// The example's bitfile in a folder of its own beside a copy of its model, with the
// model's config replaced.
std::string exampleWithConfig(const Folder& folder, const std::string& config) {
  folder.copy(rtltest::kExample + "/scale-acc-rtl.so", "scale-acc-rtl.so");
  std::ifstream in(rtltest::kExample + "/scale_acc_rtl.json");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string old = R"("config": {"clocking": "lockstep"})";
  const size_t at = text.find(old);
  EXPECT_NE(std::string::npos, at);
  if (at != std::string::npos) text.replace(at, old.size(), "\"config\": " + config);
  rtltest::trustPluginFolders(folder.path().string());
  return folder.write("scale_acc_rtl.json", text);
}

// Runs a few samples through the design, so that the trace has changes to show.
void runSomeSamples(KavrelSession s) {
  std::vector<int32_t> in(100, 7);
  std::vector<int64_t> out(100);
  ASSERT_STATUS(0, KavrelDll_WriteFifoI32(s, 0, in.data(), in.size(), 5000, nullptr));
  ASSERT_STATUS(0, KavrelDll_ReadFifoI64(s, 1, out.data(), out.size(), 5000, nullptr));
  EXPECT_EQ(700, out.back());
}

// What fst2vcd makes of the file.
std::string asVcd(const std::string& fst) {
  std::string text;
  FILE* p = popen(("fst2vcd '" + fst + "' 2>&1").c_str(), "r");
  if (p == nullptr) return text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
  EXPECT_EQ(0, pclose(p)) << text.substr(0, 400);
  return text;
}

void expectWaveform(const std::string& fst) {
  const std::string vcd = asVcd(fst);
  for (const char* part : {"$var", " clk ", " m_Output_tdata ", "$enddefinitions"})
    EXPECT_NE(std::string::npos, vcd.find(part)) << part;
  // Many time steps: the clock ran while the trace was open.
  size_t steps = 0;
  for (size_t at = vcd.find("\n#"); at != std::string::npos; at = vcd.find("\n#", at + 1)) ++steps;
  EXPECT_LT(200u, steps);
}

TEST(RtlTrace, TheEnvironmentVariableWritesAnFstThatFst2vcdReads) {
  if (system("command -v fst2vcd >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "fst2vcd (gtkwave) missing";
  Folder folder;
  const std::string fst = (folder.path() / "run.fst").string();
  setenv("KAVREL_RTL_TRACE", fst.c_str(), 1);
  {
    Session s(rtltest::exampleBitfile());
    runSomeSamples(s);
  }
  unsetenv("KAVREL_RTL_TRACE");
  expectWaveform(fst);
}

TEST(RtlTrace, TheBitfileNamesATraceBelowTheWorkingFolder) {
  if (system("command -v fst2vcd >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "fst2vcd (gtkwave) missing";
  Folder folder;
  const std::string bitfile = exampleWithConfig(folder, R"({"trace": "waves/example.fst"})");
  std::filesystem::create_directories(folder.path() / "work" / "waves");
  const std::string before = std::filesystem::current_path().string();
  std::filesystem::current_path(folder.path() / "work");
  {
    Session s(bitfile);
    runSomeSamples(s);
  }
  std::filesystem::current_path(before);
  expectWaveform((folder.path() / "work" / "waves" / "example.fst").string());
}

TEST(RtlTrace, ABitfileTraceOutsideTheWorkingFolderOrOfTheWrongFormatIsRefused) {
  struct Case {
    const char* config;
    const char* why;
  };
  const Case cases[] = {
      {R"({"trace": "../escape.fst"})", "relative path without \"..\""},
      {R"({"trace": "/tmp/absolute.fst"})", "relative path without \"..\""},
      {R"({"trace": "waves.vcd"})", "built to write .fst files"},
      {R"({"clocking": "sometimes"})", "config.clocking"},
      {R"({"responseCycles": 0})", "config.responseCycles"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    Folder folder;
    simtest::Open s(exampleWithConfig(folder, c.config));
    EXPECT_STATUS(kSimStatusModelRefused, s.status());
    EXPECT_NE(std::string::npos, lastText().find(c.why)) << lastText();
  }
}

}  // namespace
