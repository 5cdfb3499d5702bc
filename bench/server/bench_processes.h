// What the target server's benchmarks share: a child process (a server, an echo)
// started and waited for until it says where it listens, pinning to a core, and
// the median of timed runs.
#pragma once

#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kavrel_server_bench {

using Clock = std::chrono::steady_clock;

// This thread (and what it starts from now on) on one core; none for -1.
inline void pinTo(int cpu) {
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

template <typename F>
double seconds(F&& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A child that writes its address to readyFile once it listens; SIGTERM ends it.
// cpu pins the child (it keeps the core it is spawned on), ownCpu this process
// again afterwards.
struct Process {
  pid_t pid = -1;
  std::string address;
  Process(std::vector<std::string> argv, const std::string& readyFile, int cpu = -1,
          int ownCpu = -1) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pinTo(cpu);
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) pid = -1;
    pinTo(ownCpu);
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (pid > 0 && !std::filesystem::exists(readyFile) && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::ifstream in(readyFile);
    std::getline(in, address);
  }
  ~Process() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
};

}  // namespace kavrel_server_bench
