// kavrel-bench-rtl: what the co-simulation adapter costs.
//
// The example design (scale and accumulate) is clocked with the same stimulus,
// one sample into Input and one sum out of Output every cycle, by:
//   bare    a loop that drives the Verilated model's ports itself (bare_loop.h),
//           in a library loaded as the simulated target loads a model library;
//   stack   a host program through libKavrel.so, the simulated target and the
//           adapter, with the design free-running on the tick thread.
// It prints the ratio of the two in simulated cycles per second (the adapter's
// cost), the same in processor time per cycle (which the machine's other work
// does not change), and the elements per simulated cycle each stream carried
// through the stack. The same bare loop linked into the program runs too: in a
// loaded library, Verilator's runtime reaches its thread-local state through a
// lookup on every evaluation, which any model library pays and a program does
// not, and its ratio shows how much that is. A third figure, the processor time
// per cycle of the thread that clocks the design, does not count the moments the
// machine ran other work. --smoke runs each side briefly, so that its figures
// mean nothing.
#include <dirent.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bare_loop.h"
#include "kavrel/kavrel.h"
#include "kavrel_sim/kavrel_sim.h"

namespace {

using Clock = std::chrono::steady_clock;

enum : uint32_t { kCount = 4, kCycles = 24, kInput = 0, kOutput = 1 };

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Processor time of the whole process, which a thread the machine does not run
// does not spend.
double processCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

struct StackFigures {
  double cyclesPerSecond = 0;
  double cpuPerCycle = 0;          // processor seconds of all the process's threads per cycle
  double clockingCpuPerCycle = 0;  // the same of the thread that clocks the design
  double inputPerCycle = 0;
  double outputPerCycle = 0;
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

StackFigures stack(const std::string& bitfile, double budget) {
  StackFigures f;
  KavrelSession s = 0;
  if (KavrelDll_Open(bitfile.c_str(), nullptr, "rtl0", 0, &s) < 0) {
    std::fprintf(stderr, "open %s failed: %s\n", bitfile.c_str(), kavrelsim_lastErrorText());
    return f;
  }
  KavrelDll_StartFifo(s, kOutput);
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> read{0};
  constexpr size_t kChunk = 4096;
  // Counting samples, as the bare loop gives.
  std::thread writer([&] {
    std::vector<int32_t> samples(kChunk);
    int32_t next = 0;
    while (!stop.load()) {
      for (int32_t& v : samples) v = next++;
      KavrelDll_WriteFifoI32(s, kInput, samples.data(), kChunk, 100, nullptr);
    }
  });
  std::thread reader([&] {
    while (!stop.load()) {
      int64_t* sums = nullptr;
      size_t got = 0;
      if (KavrelDll_AcquireFifoReadElementsI64(s, kOutput, &sums, kChunk, 100, &got, nullptr) >=
          0) {
        KavrelDll_ReleaseFifoElements(s, kOutput, got);
        read += got;
      }
    }
  });
  // The first moments fill the rings; the measured window starts after them.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  uint32_t count0 = 0, count1 = 0;
  const uint64_t cycles0 = readU64(s, kCycles), read0 = read.load();
  KavrelDll_ReadU32(s, kCount, &count0);
  const auto start = Clock::now();
  const double cpu0 = processCpuSeconds();
  const auto threads0 = threadRunTimes();
  std::this_thread::sleep_for(std::chrono::duration<double>(budget));
  // Cycles outside Count at both ends: the samples counted all fall within the
  // cycles counted.
  KavrelDll_ReadU32(s, kCount, &count1);
  const uint64_t cycles1 = readU64(s, kCycles), read1 = read.load();
  const double spent = seconds(Clock::now() - start);
  const double cpu = processCpuSeconds() - cpu0;
  const double clocking = busiestThreadSeconds(threads0, threadRunTimes());
  stop = true;
  writer.join();
  reader.join();
  KavrelDll_Close(s, 0);
  const double cycles = static_cast<double>(cycles1 - cycles0);
  if (cycles <= 0) return f;
  f.cyclesPerSecond = cycles / spent;
  f.cpuPerCycle = cpu / cycles;
  f.clockingCpuPerCycle = clocking / cycles;
  f.inputPerCycle = static_cast<double>(count1 - count0) / cycles;
  f.outputPerCycle = static_cast<double>(read1 - read0) / cycles;
  f.ok = true;
  return f;
}

// The best of each bare loop's rounds.
struct BareBest {
  double cyclesPerSecond = 0;
  double cpuPerCycle = 1e9;
  void add(const KavrelBenchBareFigures& f) {
    cyclesPerSecond = std::max(cyclesPerSecond, f.cyclesPerSecond);
    cpuPerCycle = std::min(cpuPerCycle, f.cpuPerCycle);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const std::string folder = KAVREL_BENCH_RTL_FOLDER;
  // The model loads from its build folder only.
  setenv("KAVREL_TRUSTED_PLUGIN_DIRS", folder.c_str(), 1);
  void* library = dlopen(KAVREL_BENCH_RTL_BARE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  auto loadedLoop =
      library != nullptr
          ? reinterpret_cast<KavrelBenchBareLoop>(dlsym(library, "kavrelBenchBareLoop"))
          : nullptr;
  if (loadedLoop == nullptr) {
    std::fprintf(stderr, "%s: %s\n", KAVREL_BENCH_RTL_BARE_LIBRARY, dlerror());
    return 1;
  }
  const double budget = smoke ? 0.05 : 0.3;
  const int rounds = smoke ? 1 : 10;
  // Alternating short rounds, so that a change in the machine's load falls on all
  // sides; the best round of each side counts. On a shared machine a thread runs
  // at times beside a busy neighbour on the same core and at times alone, at up
  // to twice the speed, so a side needs several rounds to meet a quiet moment.
  // The processor time per cycle does not count the moments the machine ran
  // other work instead: the least of each side counts.
  BareBest loaded, linked;
  double stackCpu = 1e9, clockingCpu = 1e9;
  StackFigures best;
  for (int r = 0; r < rounds; ++r) {
    KavrelBenchBareFigures b{};
    if (!loadedLoop(budget, &b)) std::fprintf(stderr, "the loaded bare loop moved nothing\n");
    loaded.add(b);
    if (!kavrelBenchBareLoop(budget, &b)) std::fprintf(stderr, "the bare loop moved nothing\n");
    linked.add(b);
    const StackFigures f = stack(folder + "/scale_acc_rtl_free.json", budget);
    if (!f.ok) return 1;
    stackCpu = std::min(stackCpu, f.cpuPerCycle);
    clockingCpu = std::min(clockingCpu, f.clockingCpuPerCycle);
    if (f.cyclesPerSecond > best.cyclesPerSecond) best = f;
  }
  std::printf("RTL co-simulation (scale and accumulate, free-running)%s\n",
              smoke ? " -- smoke run, no figure is a measurement" : "");
  std::printf(
      "  adapter cost: bare loop %.3g cycles/s / whole stack %.3g cycles/s = %.2f x "
      "(target <= 1.25)\n",
      loaded.cyclesPerSecond, best.cyclesPerSecond, loaded.cyclesPerSecond / best.cyclesPerSecond);
  std::printf(
      "  processor time per cycle: the thread that clocks the design %.3g ns / bare loop %.3g ns "
      "= %.2f x; all the stack's threads %.3g ns = %.2f x\n",
      1e9 * clockingCpu, 1e9 * loaded.cpuPerCycle, clockingCpu / loaded.cpuPerCycle, 1e9 * stackCpu,
      stackCpu / loaded.cpuPerCycle);
  std::printf(
      "  the bare loop linked into the program instead of loaded as a model is: %.3g cycles/s, "
      "%.2f x the loaded one; the whole stack against it: %.2f x\n",
      linked.cyclesPerSecond, linked.cyclesPerSecond / loaded.cyclesPerSecond,
      linked.cyclesPerSecond / best.cyclesPerSecond);
  std::printf("  FIFO throughput: Input %.3f, Output %.3f elements per cycle (target >= 0.9)\n",
              best.inputPerCycle, best.outputPerCycle);
  return 0;
}
