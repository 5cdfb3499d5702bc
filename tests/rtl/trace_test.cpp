// Waveforms: a run's environment variable or the bitfile's trace member writes an
// FST or VCD file, as the model was built, that GTKWave's tools read, and a
// bitfile cannot aim the trace outside the working folder; the trace member's
// checks are among those of every member of the model's config.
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

// Writes and reads a register of the regs design, which has no streams.
void accessSomeRegisters(KavrelSession s) {
  for (uint32_t i = 0; i < 100; ++i) {
    ASSERT_STATUS(0, KavrelDll_WriteU32(s, 20, i * 0x01010101u));
    uint32_t back = 0;
    ASSERT_STATUS(0, KavrelDll_ReadU32(s, 20, &back));
    EXPECT_EQ(i * 0x01010101u, back);
  }
}

// The output of a command, which must succeed.
std::string run(const std::string& command) {
  std::string text;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
  EXPECT_EQ(0, pclose(p)) << command << ": " << text.substr(0, 400);
  return text;
}

// What GTKWave's tools make of a trace: fst2vcd's text of an FST file; of a VCD
// file, fst2vcd's text of what vcd2fst made of it, so that both tools read it.
std::string readBack(const std::string& trace) {
  std::string fst = trace;
  if (trace.size() > 4 && trace.compare(trace.size() - 4, 4, ".vcd") == 0) {
    fst = trace.substr(0, trace.size() - 4) + "-converted.fst";
    run("vcd2fst '" + trace + "' '" + fst + "'");
  }
  return run("fst2vcd '" + fst + "'");
}

void expectWaveform(const std::string& trace, const char* signal = " m_Output_tdata ") {
  const std::string vcd = readBack(trace);
  for (const char* part : {"$var", " clk ", signal, "$enddefinitions"})
    EXPECT_NE(std::string::npos, vcd.find(part)) << part;
  // Many time steps: the clock ran while the trace was open.
  size_t steps = 0;
  for (size_t at = vcd.find("\n#"); at != std::string::npos; at = vcd.find("\n#", at + 1)) ++steps;
  EXPECT_LT(200u, steps);
}

bool gtkwaveTools() {
  return system("command -v fst2vcd >/dev/null 2>&1 && command -v vcd2fst >/dev/null 2>&1") == 0;
}

TEST(RtlTrace, TheEnvironmentVariableWritesATraceOfTheBuildsFormat) {
  if (!gtkwaveTools()) GTEST_SKIP() << "fst2vcd or vcd2fst (gtkwave) missing";
  struct Case {
    const char* build;
    std::string bitfile;
    const char* file;
    void (*activity)(KavrelSession);
    const char* signal;
  };
  const Case cases[] = {
      {"TRACE: FST", rtltest::exampleBitfile(), "run.fst", runSomeSamples, " m_Output_tdata "},
      {"TRACE_VCD: VCD", rtltest::design("regs", "regs.json"), "run.vcd", accessSomeRegisters,
       " s_axil_wdata "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.build);
    Folder folder;
    const std::string trace = (folder.path() / c.file).string();
    setenv("KAVREL_RTL_TRACE", trace.c_str(), 1);
    {
      Session s(c.bitfile);
      c.activity(s);
    }
    unsetenv("KAVREL_RTL_TRACE");
    expectWaveform(trace, c.signal);
  }
}

TEST(RtlTrace, AVcdBuildRefusesAnFstTrace) {
  Folder folder;
  setenv("KAVREL_RTL_TRACE", (folder.path() / "run.fst").c_str(), 1);
  simtest::Open s(rtltest::design("regs", "regs.json"));
  unsetenv("KAVREL_RTL_TRACE");
  EXPECT_STATUS(kSimStatusModelRefused, s.status());
  EXPECT_NE(std::string::npos, lastText().find("built to write .vcd files")) << lastText();
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "run.fst"));
}

TEST(RtlTrace, TheBitfileNamesATraceBelowTheWorkingFolder) {
  if (!gtkwaveTools()) GTEST_SKIP() << "fst2vcd or vcd2fst (gtkwave) missing";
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

// The time steps a trace holds, in order: two per cycle, cycle c at 2c and 2c+1.
std::vector<uint64_t> timeSteps(const std::string& trace) {
  const std::string vcd = readBack(trace);
  std::vector<uint64_t> steps;
  for (size_t at = vcd.find("\n#"); at != std::string::npos; at = vcd.find("\n#", at + 1))
    steps.push_back(std::stoull(vcd.substr(at + 2)));
  return steps;
}

// Streams some samples through the example, whatever its sums were.
void streamSamples(KavrelSession s) {
  std::vector<int32_t> in(100, 7);
  std::vector<int64_t> out(100);
  ASSERT_STATUS(0, KavrelDll_WriteFifoI32(s, 0, in.data(), in.size(), 5000, nullptr));
  ASSERT_STATUS(0, KavrelDll_ReadFifoI64(s, 1, out.data(), out.size(), 5000, nullptr));
}

uint64_t exampleCycles(KavrelSession s) {
  uint64_t cycles = 0;
  EXPECT_STATUS(0, KavrelDll_ReadU64(s, 24, &cycles));
  return cycles;
}

TEST(RtlTrace, AWindowOfTheBitfileHoldsExactlyItsCycles) {
  if (!gtkwaveTools()) GTEST_SKIP() << "fst2vcd or vcd2fst (gtkwave) missing";
  Folder folder;
  const std::string bitfile = exampleWithConfig(folder, R"({"traceFrom": 1000, "traceTo": 1500})");
  const std::string trace = (folder.path() / "window.fst").string();
  setenv("KAVREL_RTL_TRACE", trace.c_str(), 1);
  {
    Session s(bitfile);
    ASSERT_EQ(0, s.status());
    for (int i = 0; i < 100 && exampleCycles(s) < 3000; ++i) streamSamples(s);
    ASSERT_LE(3000u, exampleCycles(s));
  }
  unsetenv("KAVREL_RTL_TRACE");
  const std::vector<uint64_t> steps = timeSteps(trace);
  ASSERT_FALSE(steps.empty());
  // Every half cycle of the window, and nothing before or after it.
  EXPECT_EQ(2000u, steps.front());
  EXPECT_EQ(2999u, steps.back());
  EXPECT_EQ(1000u, steps.size());
}

TEST(RtlTrace, APausedTraceLeavesOutTheCyclesOfThePause) {
  if (!gtkwaveTools()) GTEST_SKIP() << "fst2vcd or vcd2fst (gtkwave) missing";
  Folder folder;
  const std::string trace = (folder.path() / "paused.fst").string();
  setenv("KAVREL_RTL_TRACE", trace.c_str(), 1);
  uint64_t pausedAfter = 0, resumedBefore = 0;
  {
    // A copy of the model of its own, whose first instance writes the file named.
    Session s(exampleWithConfig(folder, R"({"clocking": "lockstep"})"), "rtl8");
    streamSamples(s);
    EXPECT_STATUS(0, kavrelsim_setWaveforms("rtl8", 0));
    pausedAfter = exampleCycles(s);
    streamSamples(s);
    resumedBefore = exampleCycles(s);
    EXPECT_STATUS(0, kavrelsim_setWaveforms("rtl8", 1));
    streamSamples(s);
    // A target without an image, a name that is none, and a value that is neither.
    EXPECT_STATUS(kSimStatusNoImage, kavrelsim_setWaveforms("rtl9", 0));
    EXPECT_STATUS(kSimStatusUnknownResource, kavrelsim_setWaveforms("9 rtl", 0));
    EXPECT_STATUS(kSimStatusInvalidArgument, kavrelsim_setWaveforms("rtl8", 2));
  }
  unsetenv("KAVREL_RTL_TRACE");
  ASSERT_LT(pausedAfter + 100, resumedBefore);
  // One gap in the time steps, at least as long as the cycles the design counted
  // during the pause, with a stretch of the run on either side.
  const std::vector<uint64_t> steps = timeSteps(trace);
  std::vector<size_t> gaps;
  for (size_t i = 1; i < steps.size(); ++i)
    if (steps[i] != steps[i - 1] + 1) gaps.push_back(i);
  ASSERT_EQ(1u, gaps.size());
  const size_t gap = gaps[0];
  EXPECT_LE(2 * (resumedBefore - pausedAfter), steps[gap] - steps[gap - 1] - 1);
  EXPECT_LT(200u, gap);
  EXPECT_LT(200u, steps.size() - gap);
}

// Every bad member of the model's config refuses the image with a sentence that
// names it: a trace outside the working folder or of the wrong format, a value
// out of range, a member of the wrong JSON type, and one of an unknown name,
// which would otherwise be ignored.
TEST(RtlConfig, ABadMemberRefusesTheImageNamingIt) {
  struct Case {
    const char* config;
    const char* why;
  };
  const Case cases[] = {
      {R"({"trace": "../escape.fst"})", "config.trace must be a relative path without \"..\""},
      {R"({"trace": "/tmp/absolute.fst"})", "config.trace must be a relative path without"},
      {R"({"trace": "waves.vcd"})", "built to write .fst files"},
      {R"({"clocking": "sometimes"})", "config.clocking must be \"lockstep\" or"},
      {R"({"responseCycles": 0})", "config.responseCycles must lie in 1..100000000"},
      {R"({"tickMicroseconds": -5})", "config.tickMicroseconds must lie in 1..1000000"},
      {R"({"responseCycles": "100"})", "config.responseCycles must be an integer, not a string"},
      {R"({"stepCycles": 2.5})", "config.stepCycles must be an integer, not a fraction"},
      {R"({"resetCycles": null})", "config.resetCycles must be an integer, not null"},
      {R"({"cyclesPerTick": {"n": 1}})", "config.cyclesPerTick must be an integer, not an object"},
      {R"({"clocking": true})", "config.clocking must be a string, not a boolean"},
      {R"({"trace": ["run.fst"]})", "config.trace must be a string, not an array"},
      {R"({"responseCycle": 100})", "config.responseCycle is not a member the adapter knows"},
      {R"({"clocks": []})", "config.clocks must be an array of 1 to 8 clocks"},
      {R"({"clocks": [{"name": "clk", "hz": 0, "reset": "rst_n"}]})",
       "config.clocks[0].hz must be the clock's frequency, an integer in 1..4000000000"},
      {R"({"clocks": [{"name": "clk", "hz": 5, "reset": "rst_n", "phase": 1}]})",
       "config.clocks[0].phase is not a member of a clock"},
      {R"({"clocks": [{"name": "clk", "hz": 5, "reset": "rst_n"}, {"name": "clk", "hz": 6, "reset": "r"}]})",
       "config.clocks[1]: the port clk is another clock's or reset"},
      {R"({"clocks": [{"name": "clk", "hz": 5, "reset": "rst_n", "ports": ["Nope"]}]})",
       "config.clocks[0].ports: Nope is neither s_axil nor a FIFO of the bitfile"},
      {R"({"clocks": [{"name": "clk", "hz": 5, "reset": "rst_n", "ports": ["Input"]}, {"name": "c2", "hz": 6, "reset": "r2", "ports": ["Input"]}]})",
       "config.clocks[1].ports: Input is on another clock already"},
      {R"({"frequencyHz": 5, "clocks": [{"name": "clk", "hz": 5, "reset": "rst_n"}]})",
       "config.frequencyHz and config.clocks cannot both be given"},
      {R"({"clocks": [{"name": "clk2", "hz": 5, "reset": "rst_n"}]})",
       "the design lacks the ports clk2"},
      {R"({"traceFrom": -1})", "config.traceFrom must be a cycle number (0 or more), not negative"},
      {R"({"traceTo": "end"})", "config.traceTo must be a cycle number (0 or more), not a string"},
      {R"({"traceFrom": 500, "traceTo": 500})",
       "config.traceTo must be more than config.traceFrom"},
      {R"({"responseWithAddress": 1})",
       "config.responseWithAddress must be true or false, not a number"},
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
