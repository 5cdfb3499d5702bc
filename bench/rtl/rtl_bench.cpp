// kavrel-bench-rtl: what the co-simulation adapter costs, on three designs of
// different shape: the example (scale and accumulate, one narrow stream each
// way), a register-heavy design with no streams, and one with two streams of
// 256-bit elements each way.
//
// Each design is clocked, with the stimulus of its bare loop (bare_<design>.cpp):
//   floor    the bare loop in a program of its own: the design as Verilator
//            builds it by default, with the model library's optimisation;
//   loaded   the same loop in a library this program loads, as the simulated
//            target loads a model library (the floor of earlier figures);
//   stack    a host program through libKavrel.so, the simulated target and the
//            adapter, free-running on the tick thread and, with another bitfile,
//            in lockstep with the host threads' waits.
// It prints each side's simulated cycles per second and the stack's ratios to the
// floor, the free-running stack's ratio to the loaded loop, the processor time
// per cycle of the tick thread that clocks a free-running design against the
// floor's, and the
// elements per simulated cycle each stream carried through the stack. Each figure
// is the best of alternating rounds. --smoke runs each side briefly, so that its
// figures mean nothing.
#include <dirent.h>
#include <dlfcn.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bare_loop.h"
#include "kavrel/kavrel.h"
#include "kavrel_sim/kavrel_sim.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// -- the designs -------------------------------------------------------------------

enum class Element { I32, I64, Wide };  // Wide: a Composite of 32 bytes

struct Stream {
  const char* name;
  uint32_t fifo;
  Element element;
};

struct BenchDesign {
  const char* name;
  std::string folder;  // the model library and its bitfiles
  const char* freeBitfile;
  const char* lockstepBitfile;
  std::string bareLibrary;
  std::string floorProgram;
  uint32_t cyclesOffset;  // the U64 indicator counting the design's cycles
  std::vector<Stream> in, out;
  // No stream: a host thread waits on interrupt 0, which never comes, so that a
  // lockstep design runs.
  bool waitsOnIrq;
};

std::vector<BenchDesign> designs() {
  return {
      {"scale and accumulate (the example)",
       KAVREL_BENCH_RTL_SCALE_ACC_FOLDER,
       "scale_acc_rtl_free.json",
       "scale_acc_rtl_lockstep.json",
       KAVREL_BENCH_RTL_SCALE_ACC_BARE,
       KAVREL_BENCH_RTL_SCALE_ACC_FLOOR,
       24,
       {{"Input", 0, Element::I32}},
       {{"Output", 1, Element::I64}},
       false},
      {"register-heavy (32 words stepped every cycle)",
       KAVREL_BENCH_RTL_REGS_FOLDER,
       "bench_regs_free.json",
       "bench_regs_lockstep.json",
       KAVREL_BENCH_RTL_REGS_BARE,
       KAVREL_BENCH_RTL_REGS_FLOOR,
       8,
       {},
       {},
       true},
      {"two streams of 256-bit elements each way",
       KAVREL_BENCH_RTL_WIDE_FOLDER,
       "bench_wide_free.json",
       "bench_wide_lockstep.json",
       KAVREL_BENCH_RTL_WIDE_BARE,
       KAVREL_BENCH_RTL_WIDE_FLOOR,
       8,
       {{"A", 0, Element::Wide}, {"B", 1, Element::Wide}},
       {{"AOut", 2, Element::Wide}, {"BOut", 3, Element::Wide}},
       false},
  };
}

// -- the stack -------------------------------------------------------------------------

constexpr uint32_t kWideBytes = 32;
constexpr size_t kChunk = 4096;

struct StackFigures {
  double cyclesPerSecond = 0;
  double clockingCpuPerCycle = 0;        // of the thread that clocks the design
  std::vector<double> elementsPerCycle;  // in, then out, in the design's order
  bool ok = false;
};

// Nanoseconds each thread of the process has run, by thread id.
std::map<long, uint64_t> threadRunTimes() {
  std::map<long, uint64_t> times;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return times;
  while (const dirent* e = readdir(tasks)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream stat(std::string("/proc/self/task/") + e->d_name + "/schedstat");
    uint64_t ns = 0;
    if (stat >> ns) times[std::atol(e->d_name)] = ns;
  }
  closedir(tasks);
  return times;
}

// The most any one thread ran between two readings: the thread that clocks the design.
double busiestThreadSeconds(const std::map<long, uint64_t>& before,
                            const std::map<long, uint64_t>& after) {
  uint64_t most = 0;
  for (const auto& [tid, ns] : after) {
    auto it = before.find(tid);
    if (it != before.end()) most = std::max(most, ns - it->second);
  }
  return 1e-9 * static_cast<double>(most);
}

uint64_t readU64(KavrelSession s, uint32_t offset) {
  uint64_t v = 0;
  if (KavrelDll_ReadU64(s, offset, &v) < 0) std::fprintf(stderr, "reading %u failed\n", offset);
  return v;
}

// Writes counting elements into a stream until stop; moved counts them.
void feed(KavrelSession s, const Stream& stream, const std::atomic<bool>& stop,
          std::atomic<uint64_t>& moved) {
  std::vector<int32_t> samples(kChunk);
  std::vector<uint8_t> wide(kChunk * kWideBytes);
  uint32_t next = 0;
  while (!stop.load()) {
    KavrelStatus st;
    if (stream.element == Element::I32) {
      for (int32_t& v : samples) v = static_cast<int32_t>(next++);
      st = KavrelDll_WriteFifoI32(s, stream.fifo, samples.data(), kChunk, 100, nullptr);
    } else {
      for (size_t i = 0; i < kChunk; ++i, ++next) std::memcpy(&wide[i * kWideBytes], &next, 4);
      st = KavrelDll_WriteFifoComposite(s, stream.fifo, wide.data(), kWideBytes, kChunk, 100,
                                        nullptr);
    }
    if (st == 0) moved += kChunk;
  }
}

// Takes what a stream hands out, in acquired regions, until stop.
void drain(KavrelSession s, const Stream& stream, const std::atomic<bool>& stop,
           std::atomic<uint64_t>& moved) {
  while (!stop.load()) {
    size_t got = 0;
    KavrelStatus st;
    if (stream.element == Element::I64) {
      int64_t* region = nullptr;
      st =
          KavrelDll_AcquireFifoReadElementsI64(s, stream.fifo, &region, kChunk, 100, &got, nullptr);
    } else {
      void* region = nullptr;
      st = KavrelDll_AcquireFifoReadElementsComposite(s, stream.fifo, &region, kWideBytes, kChunk,
                                                      100, &got, nullptr);
    }
    if (st >= 0) {
      KavrelDll_ReleaseFifoElements(s, stream.fifo, got);
      moved += got;
    }
  }
}

StackFigures stack(const BenchDesign& d, const char* bitfile, double budget) {
  StackFigures f;
  const std::string path = d.folder + "/" + bitfile;
  KavrelSession s = 0;
  if (KavrelDll_Open(path.c_str(), nullptr, "rtl0", 0, &s) < 0) {
    std::fprintf(stderr, "open %s failed: %s\n", path.c_str(), kavrelsim_lastErrorText());
    return f;
  }
  for (const Stream& out : d.out) KavrelDll_StartFifo(s, out.fifo);
  std::atomic<bool> stop{false};
  const size_t streams = d.in.size() + d.out.size();
  std::unique_ptr<std::atomic<uint64_t>[]> moved(new std::atomic<uint64_t>[streams]);
  for (size_t i = 0; i < streams; ++i) moved[i] = 0;
  std::vector<std::thread> threads;
  for (size_t i = 0; i < d.in.size(); ++i)
    threads.emplace_back([&, i] { feed(s, d.in[i], stop, moved[i]); });
  for (size_t i = 0; i < d.out.size(); ++i)
    threads.emplace_back([&, i] { drain(s, d.out[i], stop, moved[d.in.size() + i]); });
  KavrelIrqContext context = nullptr;
  if (d.waitsOnIrq && KavrelDll_ReserveIrqContext(s, &context) == 0) {
    threads.emplace_back([&] {
      while (!stop.load()) {
        uint32_t asserted = 0;
        KavrelBool timedOut = 0;
        KavrelDll_WaitOnIrqs(s, context, 1, 100, &asserted, &timedOut);
      }
    });
  }
  // The first moments fill the rings; the measured window starts after them.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::vector<uint64_t> moved0(streams);
  for (size_t i = 0; i < streams; ++i) moved0[i] = moved[i].load();
  const uint64_t cycles0 = readU64(s, d.cyclesOffset);
  const auto start = Clock::now();
  const auto threads0 = threadRunTimes();
  std::this_thread::sleep_for(std::chrono::duration<double>(budget));
  const uint64_t cycles1 = readU64(s, d.cyclesOffset);
  const double spent = seconds(Clock::now() - start);
  const double clocking = busiestThreadSeconds(threads0, threadRunTimes());
  for (size_t i = 0; i < streams; ++i) f.elementsPerCycle.push_back(moved[i] - moved0[i]);
  stop = true;
  for (std::thread& t : threads) t.join();
  if (context != nullptr) KavrelDll_UnreserveIrqContext(s, context);
  KavrelDll_Close(s, 0);
  const double cycles = static_cast<double>(cycles1 - cycles0);
  if (cycles <= 0) return f;
  f.cyclesPerSecond = cycles / spent;
  f.clockingCpuPerCycle = clocking / cycles;
  for (double& e : f.elementsPerCycle) e /= cycles;
  f.ok = true;
  return f;
}

// -- the bare loops ------------------------------------------------------------------

// The floor program's figures for one run of budget seconds.
bool runFloor(const std::string& program, double budget, KavrelBenchBareFigures* f) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  const std::string seconds = std::to_string(budget);
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(seconds.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = read(pipeEnds[0], buffer, sizeof buffer)) > 0) text.append(buffer, n);
  close(pipeEnds[0]);
  int status = 0;
  if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return false;
  return std::sscanf(text.c_str(), "%lf %lf", &f->cyclesPerSecond, &f->cpuPerCycle) == 2;
}

// The best of a side's rounds.
struct BareBest {
  double cyclesPerSecond = 0;
  double cpuPerCycle = 1e9;
  void add(const KavrelBenchBareFigures& f) {
    cyclesPerSecond = std::max(cyclesPerSecond, f.cyclesPerSecond);
    cpuPerCycle = std::min(cpuPerCycle, f.cpuPerCycle);
  }
};

struct StackBest {
  StackFigures fastest;
  double clockingCpuPerCycle = 1e9;
  void add(const StackFigures& f) {
    clockingCpuPerCycle = std::min(clockingCpuPerCycle, f.clockingCpuPerCycle);
    if (f.cyclesPerSecond > fastest.cyclesPerSecond) fastest = f;
  }
};

void printStreams(const char* mode, const BenchDesign& d, const StackFigures& f) {
  if (f.elementsPerCycle.empty()) return;
  std::printf("    %s, elements per cycle:", mode);
  size_t i = 0;
  for (const Stream& s : d.in) std::printf(" %s %.3f", s.name, f.elementsPerCycle[i++]);
  for (const Stream& s : d.out) std::printf(" %s %.3f", s.name, f.elementsPerCycle[i++]);
  std::printf(" (target >= 0.9)\n");
}

bool measure(const BenchDesign& d, double budget, int rounds) {
  void* library = dlopen(d.bareLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto loadedLoop =
      library != nullptr
          ? reinterpret_cast<KavrelBenchBareLoop>(dlsym(library, "kavrelBenchBareLoop"))
          : nullptr;
  if (loadedLoop == nullptr) {
    std::fprintf(stderr, "%s: %s\n", d.bareLibrary.c_str(), dlerror());
    return false;
  }
  // Alternating short rounds, so that a change in the machine's load falls on all
  // sides; the best round of each side counts. On a shared machine a thread runs
  // at times beside a busy neighbour on the same core and at times alone, at up
  // to twice the speed, so a side needs several rounds to meet a quiet moment.
  BareBest floor, loaded;
  StackBest freeRunning, lockstep;
  for (int r = 0; r < rounds; ++r) {
    KavrelBenchBareFigures b{};
    if (!runFloor(d.floorProgram, budget, &b)) {
      std::fprintf(stderr, "%s failed\n", d.floorProgram.c_str());
      return false;
    }
    floor.add(b);
    if (!loadedLoop(budget, &b)) std::fprintf(stderr, "the loaded bare loop moved nothing\n");
    loaded.add(b);
    const StackFigures f = stack(d, d.freeBitfile, budget);
    const StackFigures l = stack(d, d.lockstepBitfile, budget);
    if (!f.ok || !l.ok) return false;
    freeRunning.add(f);
    lockstep.add(l);
  }
  const StackFigures& f = freeRunning.fastest;
  const StackFigures& l = lockstep.fastest;
  std::printf("  %s\n", d.name);
  std::printf("    floor (bare loop linked into a program): %.3g cycles/s\n",
              floor.cyclesPerSecond);
  std::printf("    free-running stack %.3g cycles/s: floor / stack = %.2f x (target <= 1.25)\n",
              f.cyclesPerSecond, floor.cyclesPerSecond / f.cyclesPerSecond);
  std::printf("    lockstep stack %.3g cycles/s: floor / stack = %.2f x (target <= 2)\n",
              l.cyclesPerSecond, floor.cyclesPerSecond / l.cyclesPerSecond);
  std::printf(
      "    earlier floor, the bare loop loaded as a model library: %.3g cycles/s; it / "
      "free-running stack = %.2f x\n",
      loaded.cyclesPerSecond, loaded.cyclesPerSecond / f.cyclesPerSecond);
  // Only free-running: in lockstep the clock passes between the host threads
  // that wait, so that no one thread's time is the clocking's.
  std::printf(
      "    processor time per cycle of the thread that clocks the free-running design %.3g ns / "
      "floor %.3g ns = %.2f x\n",
      1e9 * freeRunning.clockingCpuPerCycle, 1e9 * floor.cpuPerCycle,
      freeRunning.clockingCpuPerCycle / floor.cpuPerCycle);
  printStreams("free-running", d, f);
  printStreams("lockstep", d, l);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const std::vector<BenchDesign> all = designs();
  // The models load from their build folders only.
  std::string trusted;
  for (const BenchDesign& d : all) trusted += (trusted.empty() ? "" : ":") + d.folder;
  setenv("KAVREL_TRUSTED_PLUGIN_DIRS", trusted.c_str(), 1);
  const double budget = smoke ? 0.05 : 0.3;
  const int rounds = smoke ? 1 : 6;
  std::printf("RTL co-simulation, best of %d rounds of %.2g s per side%s\n", rounds, budget,
              smoke ? " -- smoke run, no figure is a measurement" : "");
  for (const BenchDesign& d : all)
    if (!measure(d, budget, rounds)) return 1;
  return 0;
}
