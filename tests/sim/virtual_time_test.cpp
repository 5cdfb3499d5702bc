// Virtual clocks: timeouts elapse at once and end at exactly their virtual time, a
// periodic model is exact, threads that run hold time back, and a state in which
// nothing can ever happen is reported instead of hanging.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kavrel/kavrel.h"
#include "sim_test_support.h"

namespace {

using namespace simtest;

constexpr uint64_t kMs = 1000000;  // nanoseconds
constexpr uint32_t kForever = 0xFFFFFFFF;
constexpr uint32_t kStart = 0x0;  // the Start control of the small bitfile
constexpr uint32_t kTickIrq = 1u << 2;
constexpr uint32_t kIn = 0, kOut = 1;

// A loopback between two FIFOs, and an interrupt every 10 ms once Start is written
// 1 (the first 10 ms after the write).
const std::string& tickingBitfile() {
  static const std::string path = writeFile(
      "ticking.json",
      bitfileText(
          R"("registers": [{"name": "Start", "offset": 0, "type": "U32", "kind": "control"}],
          "fifos": [{"name": "In", "number": 0, "direction": "hostToTarget", "type": "U32", "depth": 1024},
                    {"name": "Out", "number": 1, "direction": "targetToHost", "type": "U32", "depth": 1024}],
          "interrupts": [{"name": "Tick", "number": 2}],
          "model": [{"kind": "loopback", "from": "In", "to": "Out"},
                    {"kind": "irqOnWrite", "control": "Start", "irq": "Tick",
                     "delayUs": 10000, "periodUs": 10000}])"));
  return path;
}

// A new target on a virtual clock, with a session open on it.
struct VirtualTarget {
  std::string name;
  KavrelSession session = 0;
  KavrelIrqContext context = nullptr;
  static inline int next = 0;
  // The name gets a number of its own, so that a repeated test gets a new target.
  explicit VirtualTarget(const std::string& target, const std::string& bitfile = tickingBitfile())
      : name(target + "-" + std::to_string(next++)) {
    EXPECT_CODE(0, kavrelsim_setClock(name.c_str(), kSimClockVirtual));
    EXPECT_CODE(0, KavrelDll_Open(bitfile.c_str(), nullptr, name.c_str(), 0, &session));
    EXPECT_CODE(0, KavrelDll_ReserveIrqContext(session, &context));
  }
  ~VirtualTarget() {
    if (session) KavrelDll_Close(session, 0);
  }
  uint64_t now() const {
    uint64_t t = 0;
    EXPECT_CODE(0, kavrelsim_clockNow(name.c_str(), &t));
    return t;
  }
};

TEST(VirtualTime, AnHourLongInterruptWaitTimesOutAtExactlyAnHour) {
  VirtualTarget t("vt-hour");
  uint32_t asserted = 7;
  KavrelBool timedOut = 0;
  const auto wallStart = std::chrono::steady_clock::now();
  EXPECT_CODE(kStatusIrqTimeout, KavrelDll_WaitOnIrqs(t.session, t.context, kTickIrq, 3600 * 1000,
                                                      &asserted, &timedOut));
  const double wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  RecordProperty("wall_seconds", std::to_string(wallSeconds));
  EXPECT_EQ(3600 * 1000 * kMs, t.now());
  EXPECT_TRUE(timedOut);
  EXPECT_EQ(0u, asserted);
  // A FIFO read times out the same way, from where the clock stands.
  uint32_t v = 0;
  EXPECT_CODE(kStatusFifoTimeout, KavrelDll_ReadFifoU32(t.session, kOut, &v, 1, 250, nullptr));
  EXPECT_EQ((3600 * 1000 + 250) * kMs, t.now());
}

// Waits out 95 ms of virtual time from now, acknowledging each tick: the times
// at which they came.
std::vector<uint64_t> ticksWithin95Ms(VirtualTarget& t) {
  std::vector<uint64_t> times;
  const uint64_t end = t.now() + 95 * kMs;
  EXPECT_CODE(0, KavrelDll_WriteU32(t.session, kStart, 1));
  for (uint64_t now = t.now(); now < end; now = t.now()) {
    uint32_t asserted = 0;
    KavrelBool timedOut = 0;
    const uint32_t left = static_cast<uint32_t>((end - now + kMs - 1) / kMs);
    const int32_t code =
        KavrelDll_WaitOnIrqs(t.session, t.context, kTickIrq, left, &asserted, &timedOut);
    if (code == kStatusIrqTimeout) continue;
    EXPECT_CODE(0, code);
    if (asserted & kTickIrq) times.push_back(t.now());
    EXPECT_CODE(0, KavrelDll_AcknowledgeIrqs(t.session, kTickIrq));
  }
  return times;
}

TEST(VirtualTime, APeriodicInterruptComesExactlyNineTimesIn95Ms) {
  std::vector<uint64_t> expected;
  for (uint64_t i = 1; i <= 9; ++i) expected.push_back(i * 10 * kMs);
  for (int run = 0; run < 3; ++run) {
    VirtualTarget t("vt-period-" + std::to_string(run));
    EXPECT_EQ(expected, ticksWithin95Ms(t)) << "run " << run;
    EXPECT_EQ(95 * kMs, t.now());
  }
}

// Spins on every core until stopped, so that the threads under test are
// scheduled late and often.
struct Load {
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  Load() {
    const unsigned n = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i)
      threads.emplace_back([this] {
        volatile uint64_t x = 0;
        while (!stop.load(std::memory_order_relaxed)) x = x + 1;
      });
  }
  ~Load() {
    stop = true;
    for (auto& t : threads) t.join();
  }
};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr uint64_t kStreamed = 200000;
#else
constexpr uint64_t kStreamed = 10000000;
#endif

TEST(VirtualTime, AProducerAndAConsumerStreamWithoutATimeoutUnderLoad) {
  VirtualTarget t("vt-stream");
  const Load load;
  constexpr uint32_t kTenSeconds = 10000;
  // Each thread joins the clock before it starts, and the opening thread, which
  // takes part since its open, leaves only once both have: else the first one to
  // wait could find itself alone and time out at once.
  std::atomic<int> joined{0};
  constexpr size_t kChunk = 1000;
  std::atomic<int32_t> producerCode{0}, consumerCode{0};
  std::atomic<uint64_t> wrong{0};
  std::thread producer([&] {
    kavrelsim_joinClock(t.name.c_str());
    ++joined;
    std::vector<uint32_t> chunk(kChunk);
    for (uint64_t sent = 0; sent < kStreamed && producerCode == 0; sent += kChunk) {
      std::iota(chunk.begin(), chunk.end(), static_cast<uint32_t>(sent));
      producerCode =
          KavrelDll_WriteFifoU32(t.session, kIn, chunk.data(), kChunk, kTenSeconds, nullptr);
    }
  });
  std::thread consumer([&] {
    kavrelsim_joinClock(t.name.c_str());
    ++joined;
    std::vector<uint32_t> chunk(kChunk);
    for (uint64_t got = 0; got < kStreamed && consumerCode == 0; got += kChunk) {
      consumerCode =
          KavrelDll_ReadFifoU32(t.session, kOut, chunk.data(), kChunk, kTenSeconds, nullptr);
      for (size_t i = 0; i < kChunk && consumerCode == 0; ++i)
        if (chunk[i] != static_cast<uint32_t>(got + i)) ++wrong;
    }
  });
  while (joined.load() < 2) std::this_thread::yield();
  // From here on it only waits for the two, outside the target: it leaves, or it
  // would count as running for ever.
  ASSERT_CODE(0, kavrelsim_leaveClock(t.name.c_str()));
  producer.join();
  consumer.join();
  EXPECT_CODE(0, producerCode.load());
  EXPECT_CODE(0, consumerCode.load());
  EXPECT_EQ(0u, wrong.load());
  // One of the two ran at every moment, so the clock never moved.
  EXPECT_EQ(0u, t.now());
}

// Runs the trace program in a process of its own: its trace's lines, without the
// wall-clock times (ns, end) that differ from run to run.
std::vector<nlohmann::json> traceOfARun(const std::string& name) {
  const std::string trace = writeFile(name, "");
  const std::string program = KAVREL_TRACE_PROGRAM;
  std::vector<std::string> args = {program, tickingBitfile(), trace};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(0, posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ));
  int status = -1;
  EXPECT_EQ(pid, waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  std::vector<nlohmann::json> lines;
  std::ifstream in(trace);
  for (std::string text; std::getline(in, text);) {
    nlohmann::json line = nlohmann::json::parse(text);
    line.erase("ns");
    line.erase("end");
    lines.push_back(std::move(line));
  }
  return lines;
}

TEST(VirtualTime, AProgramLeavesTheSameTraceOnEveryRunAndUnderLoad) {
  const std::vector<nlohmann::json> first = traceOfARun("first.jsonl");
  // Every call carries the target's virtual times: the third tick's wait ends at
  // 30 ms, and the last read times out 7 ms after it began.
  ASSERT_GT(first.size(), 2u);
  bool thirdTick = false, timedOut = false;
  for (const nlohmann::json& line : first) {
    if (!line.contains("op") || line.at("op") == "@session") continue;
    SCOPED_TRACE(line.dump());
    ASSERT_TRUE(line.contains("vns") && line.contains("vend"));
    thirdTick = thirdTick || (line.at("op") == "waitOnIrqs" && line.at("vend") == 30000000);
    timedOut =
        timedOut || (line.at("op") == "readFifoU32" && line.at("out").at("timedOut") == true &&
                     line.at("vend").get<uint64_t>() - line.at("vns").get<uint64_t>() == 7000000);
  }
  EXPECT_TRUE(thirdTick);
  EXPECT_TRUE(timedOut);
  EXPECT_EQ(first, traceOfARun("second.jsonl"));
  const Load load;
  EXPECT_EQ(first, traceOfARun("loaded.jsonl"));
}

TEST(VirtualTime, WaitsThatCouldNeverEndAreReported) {
  VirtualTarget t("vt-blocked");
  uint32_t asserted = 0;
  EXPECT_CODE(kSimStatusClockBlocked,
              KavrelDll_WaitOnIrqs(t.session, t.context, kTickIrq, kForever, &asserted, nullptr));
  EXPECT_NE(std::string::npos, std::string(kavrelsim_lastErrorText()).find(t.name));

  // Two threads that each wait for ever, one on data, one on an interrupt: both
  // are told, and the clock has not moved.
  ASSERT_CODE(0, kavrelsim_leaveClock(t.name.c_str()));
  std::atomic<int32_t> reader{0}, waiter{0};
  std::thread a([&] {
    uint32_t v = 0;
    reader = KavrelDll_ReadFifoU32(t.session, kOut, &v, 1, kForever, nullptr);
  });
  std::thread b([&] {
    uint32_t irqs = 0;
    waiter = KavrelDll_WaitOnIrqs(t.session, t.context, kTickIrq, kForever, &irqs, nullptr);
  });
  a.join();
  b.join();
  EXPECT_CODE(kSimStatusClockBlocked, reader.load());
  EXPECT_CODE(kSimStatusClockBlocked, waiter.load());
  EXPECT_EQ(0u, t.now());
}

TEST(VirtualTime, TheProgramMovesTheClockAndOtherWaitsEndOnTheWay) {
  VirtualTarget t("vt-moves");
  // A worker waits 10 ms for data that never comes; the test's thread takes the
  // clock there in two steps, and the worker's wait ends exactly at 10 ms.
  std::atomic<int32_t> code{1};
  std::atomic<uint64_t> endedAt{0};
  std::atomic<bool> joined{false};
  std::thread worker([&] {
    EXPECT_CODE(0, kavrelsim_joinClock(t.name.c_str()));
    joined = true;
    uint32_t v = 0;
    code = KavrelDll_ReadFifoU32(t.session, kOut, &v, 1, 10, nullptr);
    endedAt = t.now();
    kavrelsim_leaveClock(t.name.c_str());
  });
  // Once the worker takes part, time waits for it to wait.
  while (!joined.load()) std::this_thread::yield();
  ASSERT_CODE(0, kavrelsim_advanceClock(t.name.c_str(), 4 * kMs));
  EXPECT_EQ(4 * kMs, t.now());
  ASSERT_CODE(0, kavrelsim_runClockUntil(t.name.c_str(), 25 * kMs));
  EXPECT_EQ(25 * kMs, t.now());
  worker.join();
  EXPECT_CODE(kStatusFifoTimeout, code.load());
  EXPECT_EQ(10 * kMs, endedAt.load());

  // Run until idle: nothing is due, so at once; with the ticks going, never
  // idle, and the limit ends it.
  uint32_t idle = 9;
  ASSERT_CODE(0, kavrelsim_runClockUntilIdle(t.name.c_str(), 1000 * kMs, &idle));
  EXPECT_EQ(1u, idle);
  EXPECT_EQ(25 * kMs, t.now());
  ASSERT_CODE(0, KavrelDll_WriteU32(t.session, kStart, 1));
  ASSERT_CODE(0, kavrelsim_runClockUntilIdle(t.name.c_str(), 100 * kMs, &idle));
  EXPECT_EQ(0u, idle);
  EXPECT_EQ(125 * kMs, t.now());
  // The ticks of the way left the interrupt asserted.
  uint32_t asserted = 0;
  EXPECT_CODE(0, KavrelDll_WaitOnIrqs(t.session, t.context, kTickIrq, 0, &asserted, nullptr));
  EXPECT_EQ(kTickIrq, asserted);
}

TEST(VirtualTime, TheClockIsChosenBeforeTheFirstOpenAndOnlyAVirtualOneMoves) {
  // Which clock a target gets: the program's choice over the environment's over
  // the bitfile's.
  const std::string virtualBitfile =
      writeFile("virtual.json", bitfileText(R"("clock": "virtual")", "C10C"));
  struct Case {
    const char* target;
    int chosen;              // -1: none
    const char* configured;  // the targets configuration's clock for the target
    const char* environment;
    const std::string* bitfile;
    uint32_t expected;
  } cases[] = {
      {"vt-pick-default", -1, nullptr, nullptr, &tickingBitfile(), kSimClockWall},
      {"vt-pick-bitfile", -1, nullptr, nullptr, &virtualBitfile, kSimClockVirtual},
      {"vt-pick-env", -1, nullptr, "virtual", &tickingBitfile(), kSimClockVirtual},
      {"vt-pick-env-over-bitfile", -1, nullptr, "wall", &virtualBitfile, kSimClockWall},
      {"vt-pick-config", -1, "virtual", nullptr, &tickingBitfile(), kSimClockVirtual},
      {"vt-pick-config-over-env", -1, "wall", "virtual", &virtualBitfile, kSimClockWall},
      {"vt-pick-call", kSimClockWall, nullptr, "virtual", &virtualBitfile, kSimClockWall},
      {"vt-pick-call-over-config", kSimClockVirtual, "wall", nullptr, &tickingBitfile(),
       kSimClockVirtual},
  };
  static int round = 0;  // a repeated test gets new targets
  const std::string suffix = "-" + std::to_string(round++);
  for (const Case& c : cases) {
    const std::string name = c.target + suffix;
    const char* target = name.c_str();
    SCOPED_TRACE(target);
    if (c.environment)
      setenv(KAVREL_SIM_CLOCK_VARIABLE, c.environment, 1);
    else
      unsetenv(KAVREL_SIM_CLOCK_VARIABLE);
    if (c.configured) {
      const std::string config =
          writeFile(name + ".targets.json", R"({"targets": [{"name": ")" + name +
                                                R"(", "clock": ")" + c.configured + "\"}]}");
      setenv(KAVREL_SIM_TARGETS_CONFIG_VARIABLE, config.c_str(), 1);
    }
    if (c.chosen >= 0) {
      ASSERT_CODE(0, kavrelsim_setClock(target, c.chosen));
    }
    KavrelSession s = 0;
    ASSERT_CODE(0, KavrelDll_Open(c.bitfile->c_str(), nullptr, target, 0, &s));
    uint32_t mode = 9;
    EXPECT_CODE(0, kavrelsim_getClock(target, &mode));
    EXPECT_EQ(c.expected, mode);
    // Once open, the clock stays: naming it again is no change.
    EXPECT_CODE(0, kavrelsim_setClock(target, mode));
    EXPECT_CODE(
        kSimStatusClockFixed,
        kavrelsim_setClock(target, mode == kSimClockVirtual ? kSimClockWall : kSimClockVirtual));
    EXPECT_CODE(mode == kSimClockVirtual ? 0 : kSimStatusClockNotVirtual,
                kavrelsim_advanceClock(target, kMs));
    EXPECT_CODE(0, KavrelDll_Close(s, 0));
    unsetenv(KAVREL_SIM_TARGETS_CONFIG_VARIABLE);
  }
  unsetenv(KAVREL_SIM_CLOCK_VARIABLE);
  // A configuration that names no clock fails as a whole.
  setenv(
      KAVREL_SIM_TARGETS_CONFIG_VARIABLE,
      writeFile("bad.targets.json", R"({"targets": [{"name": "vt-pick-bad3", "clock": "solar"}]})")
          .c_str(),
      1);
  KavrelSession bad = 0;
  EXPECT_CODE(kSimStatusTargetsConfigInvalid,
              KavrelDll_Open(tickingBitfile().c_str(), nullptr, "vt-pick-bad3", 0, &bad));
  EXPECT_NE(std::string::npos, std::string(kavrelsim_lastErrorText()).find("clock"));
  unsetenv(KAVREL_SIM_TARGETS_CONFIG_VARIABLE);
  // A clock the environment names that does not exist fails the open, and says so.
  setenv(KAVREL_SIM_CLOCK_VARIABLE, "sundial", 1);
  KavrelSession s = 0;
  EXPECT_CODE(kSimStatusClockModeUnknown, KavrelDll_Open(tickingBitfile().c_str(), nullptr,
                                                         ("vt-pick-bad" + suffix).c_str(), 0, &s));
  unsetenv(KAVREL_SIM_CLOCK_VARIABLE);
  EXPECT_CODE(kSimStatusInvalidArgument, kavrelsim_setClock(("vt-pick-bad" + suffix).c_str(), 2));
  EXPECT_CODE(kSimStatusUnknownResource, kavrelsim_setClock("no such target", kSimClockVirtual));
  EXPECT_CODE(
      kSimStatusBitfileInvalid,
      KavrelDll_Open(writeFile("bad-clock.json", bitfileText(R"("clock": "lunar")")).c_str(),
                     nullptr, ("vt-pick-bad2" + suffix).c_str(), 0, &s));
}

}  // namespace
