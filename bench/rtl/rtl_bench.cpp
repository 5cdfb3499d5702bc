// kavrel-bench-rtl: what the co-simulation adapter costs.
//
// The example design (scale and accumulate) is clocked two ways with the same
// stimulus, one sample into Input and one sum out of Output every cycle:
//   bare    a loop that drives the Verilated model's ports itself;
//   stack   a host program through libKavrel.so, the simulated target and the
//           adapter, with the design free-running on the tick thread.
// It prints the ratio of the two in simulated cycles per second (the adapter's
// cost), the same in processor time per cycle (which the machine's other work
// does not change), and the elements per simulated cycle each stream carried
// through the stack. --smoke runs each side briefly, so that its figures mean nothing.
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Vscale_acc.h"
#include "kavrel/kavrel.h"
#include "kavrel_sim/kavrel_sim.h"
#include "verilated.h"

namespace {

using Clock = std::chrono::steady_clock;

enum : uint32_t { kCount = 4, kCycles = 24, kInput = 0, kOutput = 1 };

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Processor time, which a thread the machine does not run does not spend: of the
// calling thread, and of the whole process.
double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}
double processCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

struct Figures {
  double cyclesPerSecond = 0;
  double cpuPerCycle = 0;  // processor seconds per simulated cycle
};

// Cycles per second of the model clocked by a plain loop for about the time given.
Figures bare(double budget) {
  VerilatedContext context;
  context.threads(1);
  Vscale_acc top(&context, "TOP");
  top.rst_n = 0;
  for (int i = 0; i < 4; ++i) {
    top.clk = 0;
    top.eval();
    top.clk = 1;
    top.eval();
  }
  top.rst_n = 1;
  top.m_Output_tready = 1;
  uint64_t cycles = 0, taken = 0;
  int64_t last = 0;
  uint32_t sample = 0;
  const auto start = Clock::now();
  const double cpu0 = threadCpuSeconds();
  Clock::duration spent{};
  do {
    for (int i = 0; i < 100000; ++i) {
      top.s_Input_tdata = sample;
      top.s_Input_tvalid = 1;
      top.clk = 0;
      top.eval();
      const bool fires = top.s_Input_tready;
      if (top.m_Output_tvalid) last = static_cast<int64_t>(top.m_Output_tdata);
      top.clk = 1;
      top.eval();
      if (fires) {
        ++sample;
        ++taken;
      }
    }
    cycles += 100000;
    spent = Clock::now() - start;
  } while (seconds(spent) < budget);
  top.final();
  if (taken == 0 || last == 0x7FFFFFFFFFFFFFFF)
    std::fprintf(stderr, "the bare loop moved nothing\n");
  Figures f;
  f.cyclesPerSecond = static_cast<double>(cycles) / seconds(spent);
  f.cpuPerCycle = (threadCpuSeconds() - cpu0) / static_cast<double>(cycles);
  return f;
}

struct StackFigures : Figures {
  double inputPerCycle = 0;
  double outputPerCycle = 0;
  bool ok = false;
};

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
  std::thread writer([&] {
    std::vector<int32_t> samples(kChunk, 1);
    while (!stop.load()) KavrelDll_WriteFifoI32(s, kInput, samples.data(), kChunk, 100, nullptr);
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
  std::this_thread::sleep_for(std::chrono::duration<double>(budget));
  // Cycles outside Count at both ends: the samples counted all fall within the
  // cycles counted.
  KavrelDll_ReadU32(s, kCount, &count1);
  const uint64_t cycles1 = readU64(s, kCycles), read1 = read.load();
  const double spent = seconds(Clock::now() - start);
  const double cpu = processCpuSeconds() - cpu0;
  stop = true;
  writer.join();
  reader.join();
  KavrelDll_Close(s, 0);
  const double cycles = static_cast<double>(cycles1 - cycles0);
  if (cycles <= 0) return f;
  f.cyclesPerSecond = cycles / spent;
  f.cpuPerCycle = cpu / cycles;
  f.inputPerCycle = static_cast<double>(count1 - count0) / cycles;
  f.outputPerCycle = static_cast<double>(read1 - read0) / cycles;
  f.ok = true;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const std::string folder = KAVREL_BENCH_RTL_FOLDER;
  // The model loads from its build folder only.
  setenv("KAVREL_TRUSTED_PLUGIN_DIRS", folder.c_str(), 1);
  const double budget = smoke ? 0.05 : 0.3;
  const int rounds = smoke ? 1 : 10;
  // Alternating short rounds, so that a change in the machine's load falls on both
  // sides; the best round of each side counts. On a shared machine a thread runs
  // at times beside a busy neighbour on the same core and at times alone, at up
  // to twice the speed, so a side needs several rounds to meet a quiet moment.
  // The processor time per cycle does not count the moments the machine ran
  // other work instead: the least of each side counts.
  double bareRate = 0, bareCpu = 1e9, stackCpu = 1e9;
  StackFigures best;
  for (int r = 0; r < rounds; ++r) {
    const Figures b = bare(budget);
    bareRate = std::max(bareRate, b.cyclesPerSecond);
    bareCpu = std::min(bareCpu, b.cpuPerCycle);
    const StackFigures f = stack(folder + "/scale_acc_rtl_free.json", budget);
    if (!f.ok) return 1;
    stackCpu = std::min(stackCpu, f.cpuPerCycle);
    if (f.cyclesPerSecond > best.cyclesPerSecond) best = f;
  }
  std::printf("RTL co-simulation (scale and accumulate, free-running)%s\n",
              smoke ? " -- smoke run, no figure is a measurement" : "");
  std::printf(
      "  adapter cost: bare loop %.3g cycles/s / whole stack %.3g cycles/s = %.2f x "
      "(target <= 1.25)\n",
      bareRate, best.cyclesPerSecond, bareRate / best.cyclesPerSecond);
  std::printf(
      "  processor time per cycle: whole stack, all its threads, %.3g ns / bare loop %.3g ns = "
      "%.2f x\n",
      1e9 * stackCpu, 1e9 * bareCpu, stackCpu / bareCpu);
  std::printf("  FIFO throughput: Input %.3f, Output %.3f elements per cycle (target >= 0.9)\n",
              best.inputPerCycle, best.outputPerCycle);
  return 0;
}
