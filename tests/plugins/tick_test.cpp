// The tick thread of a model: it runs only while the image runs and a session is
// open, and every call that stops it has waited for it when it returns.
//
// The probe model counts a tick that comes after an event which stopped it, and a
// tick still running when such an event (or destroy) arrives, as violations;
// each tick lasts a while, so that a missing wait would be seen. Nothing here
// asserts how long anything takes.
#include <atomic>
#include <thread>

#include "plugin_support.h"

namespace {

using namespace plugintest;
using namespace simtest;

const std::string kTicking = R"({"tickMicroseconds": 200, "tickSleep": 300, "ticks": "Ticks",
    "control": "Control", "echo": "Echo"})";

// Waits until the probe has ticked `more` times beyond now.
bool ticksOn(const Probe& probe, long more = 3) {
  const long from = probe.count("ticks");
  return eventually([&] { return probe.count("ticks") >= from + more; });
}

TEST(SimPluginTicks, AbortResetAndCloseStopTheTickAndWaitForIt) {
  Folder dir;
  Probe probe(dir.copyModel("probe-model"));
  const std::string bitfile = dir.write("probe.json", probeBitfile(kTicking));
  const size_t threadsBefore = threadCountAtRest();
  Open s(bitfile);
  ASSERT_CODE(0, s.status()) << kavrelsim_lastErrorText();
  ASSERT_TRUE(ticksOn(probe)) << "open runs the image, and the tick with it";
  uint32_t shown = 0;
  EXPECT_CODE(0, KavrelDll_ReadU32(s, kTicks, &shown));
  EXPECT_GE(shown, 3u) << "the model set its indicator from the tick thread";

  ASSERT_CODE(0, KavrelDll_Abort(s));
  EXPECT_EQ(0, probe.count("inTick")) << "abort returned while a tick ran";
  EXPECT_EQ(threadsBefore, threadCount()) << "the tick thread is gone after abort";
  const long afterAbort = probe.count("ticks");

  ASSERT_CODE(0, KavrelDll_Run(s, 0));
  ASSERT_TRUE(ticksOn(probe)) << "run starts the tick again";
  EXPECT_GT(probe.count("ticks"), afterAbort);
  ASSERT_CODE(0, KavrelDll_Reset(s));
  EXPECT_EQ(0, probe.count("inTick"));
  EXPECT_EQ(threadsBefore, threadCount());
  ASSERT_CODE(0, KavrelDll_Run(s, 0));
  ASSERT_TRUE(ticksOn(probe));
  ASSERT_CODE(0, KavrelDll_Download(s));
  EXPECT_EQ(threadsBefore, threadCount());
  ASSERT_CODE(0, KavrelDll_Run(s, 0));
  ASSERT_TRUE(ticksOn(probe));

  ASSERT_CODE(0, s.close());
  EXPECT_EQ(1, probe.count("destroyed"));
  EXPECT_EQ(0, probe.count("inTick"));
  EXPECT_EQ(threadsBefore, threadCount()) << "close joined the tick thread";
  EXPECT_EQ(0, probe.count("violations")) << probe.events();
  EXPECT_EQ("create open run abort run reset run download run close destroy", probe.events());
}

TEST(SimPluginTicks, AKeptImageTicksOnlyWhileASessionIsOpen) {
  Folder dir;
  Probe probe(dir.copyModel("probe-model"));
  const std::string bitfile = dir.write("probe.json", probeBitfile(kTicking));
  const size_t threadsBefore = threadCountAtRest();
  {
    Open s(bitfile);
    ASSERT_CODE(0, s.status());
    ASSERT_TRUE(ticksOn(probe));
    ASSERT_CODE(0, s.close(kSimCloseKeepImage));
  }
  EXPECT_EQ(threadsBefore, threadCount()) << "no tick without a session";
  EXPECT_EQ(0, probe.count("inTick"));
  EXPECT_EQ(0, probe.count("destroyed")) << "the image is kept";
  {
    Open s(bitfile, "sim0", kSimOpenNoRun);
    ASSERT_CODE(0, s.status());
    uint32_t state = 0;
    EXPECT_CODE(0, KavrelDll_GetFpgaViState(s, &state));
    EXPECT_EQ(uint32_t{kSimImageRunning}, state);
    ASSERT_TRUE(ticksOn(probe)) << "the kept image runs, so it ticks again";
  }
  EXPECT_EQ(threadsBefore, threadCount());
  EXPECT_EQ(1, probe.count("destroyed"));
  EXPECT_EQ(0, probe.count("violations")) << probe.events();
}

// Host calls reach the model from another thread while the tick starts and stops
// again and again.
TEST(SimPluginTicks, HostCallsAndTicksRunTogetherWhileTheImageStartsAndStops) {
  Folder dir;
  Probe probe(dir.copyModel("probe-model"));
  Open s(dir.write("probe.json", probeBitfile(kTicking)));
  ASSERT_CODE(0, s.status());
  std::atomic<bool> done{false};
  std::atomic<int> wrongEchoes{0}, failures{0};
  std::thread host([&] {
    for (uint32_t v = 1; !done.load(); ++v) {
      uint32_t echo = 0;
      if (KavrelDll_WriteU32(s, kControl, v) != 0 || KavrelDll_ReadU32(s, kEcho, &echo) != 0)
        ++failures;
      // The echo is set by the write's own callback, before the write returns.
      if (echo != 2 * v) ++wrongEchoes;
    }
  });
  for (int cycle = 0; cycle < 30; ++cycle) {
    ASSERT_CODE(0, KavrelDll_Abort(s));
    EXPECT_EQ(0, probe.count("inTick"));
    ASSERT_CODE(0, KavrelDll_Run(s, 0));
    ASSERT_TRUE(ticksOn(probe, 1));
  }
  done = true;
  host.join();
  EXPECT_EQ(0, failures.load());
  EXPECT_EQ(0, wrongEchoes.load());
  ASSERT_CODE(0, s.close());
  EXPECT_EQ(0, probe.count("violations")) << probe.events();
}

TEST(SimPluginTicks, OnAVirtualClockTheTickIsATimerOfTheClock) {
  Folder dir;
  Probe probe(dir.copyModel("probe-model"));
  const std::string bitfile =
      dir.write("probe.json", probeBitfile(R"({"tickMicroseconds": 1000, "ticks": "Ticks"})"));
  const char* target = "vtick0";
  constexpr uint64_t kMs = 1000000;
  ASSERT_CODE(0, kavrelsim_setClock(target, kSimClockVirtual));
  Open s(bitfile, target);
  ASSERT_CODE(0, s.status()) << kavrelsim_lastErrorText();
  // A tick every millisecond of the target's time, and none in between.
  const long first = probe.count("ticks");
  ASSERT_CODE(0, kavrelsim_advanceClock(target, 10 * kMs));
  EXPECT_EQ(first + 10, probe.count("ticks"));
  ASSERT_CODE(0, kavrelsim_advanceClock(target, kMs / 2));
  EXPECT_EQ(first + 10, probe.count("ticks"));
  // Abort stops it: time passes without a tick; run starts it again, a
  // millisecond on.
  ASSERT_CODE(0, KavrelDll_Abort(s));
  ASSERT_CODE(0, kavrelsim_advanceClock(target, 10 * kMs));
  EXPECT_EQ(first + 10, probe.count("ticks"));
  ASSERT_CODE(0, KavrelDll_Run(s, 0));
  ASSERT_CODE(0, kavrelsim_advanceClock(target, 5 * kMs));
  EXPECT_EQ(first + 15, probe.count("ticks"));
  EXPECT_EQ(0, probe.count("violations")) << "a tick came while an event was delivered";
}

}  // namespace
