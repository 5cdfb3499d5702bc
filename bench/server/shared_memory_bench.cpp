// kavrel-shared-memory-bench: a local client's shared-memory path against the
// floors it can be held to, in one run:
//   - a remote ReadU32 against a bare two-process ping-pong through shared
//     memory that spins briefly and then sleeps on a futex, as the path does,
//     and against the same call over gRPC on the same kind of socket;
//   - FIFO copies of 16 KiB and 4 MiB (a write and the read of what the
//     loopback moved) against the same copies on a target in this process;
//   - an acquire and release of 1 MiB against one of 1 KiB;
//   - 8 threads on 8 sessions against one thread.
// Each figure is a median of interleaved rounds, printed with its absolute
// values. --server-cpu N and --client-cpu M pin the server (and the ping-pong's
// partner) and this process to one core each. Run by bench/run; --smoke runs one
// short round.
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "bench_processes.h"
#include "call_slot_layout.h"
#include "kavrel/kavrel.h"

namespace {
using namespace kavrel_wire;
using namespace kavrel_server_bench;

// The floor: two processes passing a number back and forth through shared
// memory, each waiting as the call slot's sides wait.
struct PingPong {
  std::atomic<uint32_t> request{0}, reply{0}, serverSleeps{0}, clientSleeps{0};
};
constexpr uint32_t kStop = 0xFFFFFFFF;
constexpr auto kSlice = std::chrono::microseconds(1000000);

void answerPings(PingPong& p) {
  AdaptiveSpin spin;
  for (uint32_t last = 0;;) {
    awaitChange(
        p.request, last, p.serverSleeps, spin, [] { return kSlice; }, [] { return false; });
    last = p.request.load();
    if (last == kStop) _exit(0);
    p.reply.store(last);
    if (p.clientSleeps.load() != 0) futexWakeAll(&p.reply);
  }
}

struct Floor {
  PingPong* shared = nullptr;
  pid_t partner = -1;
  uint32_t sequence = 0;
  AdaptiveSpin spin;
  explicit Floor(int partnerCpu, int ownCpu) {
    void* memory =
        mmap(nullptr, sizeof(PingPong), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    shared = new (memory) PingPong;
    pinTo(partnerCpu);
    partner = fork();
    if (partner == 0) answerPings(*shared);
    pinTo(ownCpu);
  }
  // One round trip.
  void ping() {
    const uint32_t asked = ++sequence;
    shared->request.store(asked);
    if (shared->serverSleeps.load() != 0) futexWakeAll(&shared->request);
    while (shared->reply.load() != asked)
      awaitChange(
          shared->reply, asked - 1, shared->clientSleeps, spin, [] { return kSlice; },
          [] { return false; });
  }
  ~Floor() {
    if (partner <= 0) return;
    shared->request.store(kStop);
    futexWakeAll(&shared->request);
    waitpid(partner, nullptr, 0);
  }
};

bool ok = true;
void check(KavrelStatus s, const char* what) {
  if (s >= 0) return;
  std::fprintf(stderr, "kavrel-shared-memory-bench: %s failed: %d\n", what, static_cast<int>(s));
  ok = false;
}

KavrelSession openOn(const std::string& bitfile, const std::string& resource) {
  KavrelSession s = 0;
  check(KavrelDll_Open(bitfile.c_str(), nullptr, resource.c_str(), 0, &s), "open");
  return s;
}

// A write of elements and the read of what the loopback moved: the seconds of both.
double copyPair(KavrelSession s, std::vector<uint64_t>& block, size_t elements) {
  return seconds([&] {
    check(KavrelDll_WriteFifoU64(s, 0, block.data(), elements, 10000, nullptr), "write");
    check(KavrelDll_ReadFifoU64(s, 1, block.data(), elements, 10000, nullptr), "read");
  });
}

// One acquire of a write region and its release, in seconds; what the release
// committed is read back afterwards, unmeasured, so that the ring has room.
double acquireRelease(KavrelSession s, size_t elements, int times) {
  double total = 0;
  std::vector<uint64_t> drain(elements);
  for (int i = 0; i < times; ++i) {
    size_t acquired = 0;
    total += seconds([&] {
      uint64_t* region = nullptr;
      check(
          KavrelDll_AcquireFifoWriteElementsU64(s, 0, &region, elements, 1000, &acquired, nullptr),
          "acquire");
      check(KavrelDll_ReleaseFifoElements(s, 0, acquired), "release");
    });
    check(KavrelDll_ReadFifoU64(s, 1, drain.data(), acquired, 10000, nullptr), "drain");
  }
  return total / times;
}

void row(const char* what, double ratio, const char* aim, bool met, bool smoke,
         const std::string& figures) {
  std::printf("shared memory  %-40s %7.2f x  (aim %s)%s  [%s]\n", what, ratio, aim,
              smoke || met ? "" : "  MISSED", figures.c_str());
}

std::string format(const char* pattern, double a, double b) {
  char text[128];
  std::snprintf(text, sizeof text, pattern, a, b);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = argc > 1 && std::string(argv[1]) == "--smoke";
  int rounds = smoke ? 1 : 9;
  int calls = smoke ? 20 : 2000;
  int serverCpu = -1, clientCpu = -1;
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    if (option == "--calls") calls = std::max(1, std::atoi(argv[i + 1]));
    if (option == "--server-cpu") serverCpu = std::atoi(argv[i + 1]);
    if (option == "--client-cpu") clientCpu = std::atoi(argv[i + 1]);
  }
  pinTo(clientCpu);
  // Forked before anything of the library runs, so that the partner is a
  // process of one thread.
  Floor floor(serverCpu, clientCpu);
  if (floor.partner < 0) return 1;

  char folderTemplate[] = "/tmp/kavrel-shared-memory-bench-XXXXXX";
  if (mkdtemp(folderTemplate) == nullptr) return 1;
  const std::string folder = folderTemplate;
  const std::string bitfilePath = KAVREL_SERVER_BENCH_BITFILE;
  const std::string bitfileDir = std::filesystem::path(bitfilePath).parent_path();
  const std::string bitfile = std::filesystem::path(bitfilePath).filename();
  std::printf("kavrel-shared-memory-bench: %s, medians of %d rounds (ratios within one run)\n",
              smoke ? "smoke run, no figure is a measurement" : "measuring", rounds);
  auto serve = [&](const std::string& tag) {
    return std::make_unique<Process>(
        std::vector<std::string>{KAVREL_SERVER_BENCH_SERVER, "--listen",
                                 "unix:" + folder + "/" + tag + ".sock", "--bitfile-dir",
                                 bitfileDir, "--ready-file", folder + "/ready-" + tag},
        folder + "/ready-" + tag, serverCpu, clientCpu);
  };
  auto shm = serve("shm");
  auto grpc = serve("grpc");
  if (shm->address.empty() || grpc->address.empty()) {
    std::fprintf(stderr, "kavrel-shared-memory-bench: a server did not start\n");
    return 1;
  }
  auto prefix = [](const Process& p) { return "kavrel+unix://" + p.address.substr(5) + "/"; };
  // The setting is read when the connection to a server is made: the gRPC
  // server's first.
  setenv("KAVREL_REMOTE_SHARED_MEMORY", "0", 1);
  const KavrelSession overGrpc = openOn(bitfile, prefix(*grpc) + "bench0");
  setenv("KAVREL_REMOTE_SHARED_MEMORY", "1", 1);
  std::vector<KavrelSession> sessions;
  for (int i = 0; i < 8; ++i)
    sessions.push_back(openOn(bitfile, prefix(*shm) + "bench" + std::to_string(i)));
  const KavrelSession remote = sessions[0];
  const KavrelSession local = openOn(bitfilePath, "benchlocal");
  if (!ok) return 1;
  constexpr size_t kSmall = 16 * 1024 / sizeof(uint64_t);
  constexpr size_t kLarge = 4 * 1024 * 1024 / sizeof(uint64_t);
  for (KavrelSession s : {remote, local}) {
    check(KavrelDll_ConfigureFifo(s, 0, kLarge), "configure");
    check(KavrelDll_ConfigureFifo(s, 1, kLarge), "configure");
  }
  std::vector<uint64_t> block(kLarge, 7);

  std::vector<double> pings, reads, grpcReads, smallRemote, smallLocal, largeRemote, largeLocal,
      acquireLarge, acquireSmall, localLarge, localSmall, one, eight;
  auto readLoop = [&](KavrelSession s, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) check(KavrelDll_ReadU32(s, 0, &v), "read");
  };
  const int copies = smoke ? 2 : 50;
  for (int round = 0; round < rounds && ok; ++round) {
    pings.push_back(seconds([&] {
                      for (int i = 0; i < calls; ++i) floor.ping();
                    }) /
                    calls);
    reads.push_back(seconds([&] { readLoop(remote, calls); }) / calls);
    grpcReads.push_back(seconds([&] { readLoop(overGrpc, calls); }) / calls);
    smallRemote.push_back(median([&] {
      std::vector<double> v;
      for (int i = 0; i < copies; ++i) v.push_back(copyPair(remote, block, kSmall));
      return v;
    }()));
    smallLocal.push_back(median([&] {
      std::vector<double> v;
      for (int i = 0; i < copies; ++i) v.push_back(copyPair(local, block, kSmall));
      return v;
    }()));
    largeRemote.push_back(copyPair(remote, block, kLarge));
    largeLocal.push_back(copyPair(local, block, kLarge));
    acquireLarge.push_back(acquireRelease(remote, 1024 * 1024 / sizeof(uint64_t), smoke ? 1 : 5));
    acquireSmall.push_back(acquireRelease(remote, 1024 / sizeof(uint64_t), smoke ? 1 : 5));
    localLarge.push_back(acquireRelease(local, 1024 * 1024 / sizeof(uint64_t), smoke ? 1 : 5));
    localSmall.push_back(acquireRelease(local, 1024 / sizeof(uint64_t), smoke ? 1 : 5));
    one.push_back(calls / seconds([&] { readLoop(remote, calls); }));
    eight.push_back(8.0 * calls / seconds([&] {
                      std::vector<std::thread> threads;
                      for (int t = 0; t < 8; ++t)
                        threads.emplace_back([&, t] { readLoop(sessions[t], calls); });
                      for (auto& t : threads) t.join();
                    }));
  }
  for (KavrelSession s : sessions) KavrelDll_Close(s, 0);
  KavrelDll_Close(overGrpc, 0);
  KavrelDll_Close(local, 0);
  std::filesystem::remove_all(folder);
  if (!ok) return 1;
  const double us = 1e6;
  const double floorRatio = median(reads) / median(pings);
  row("remote ReadU32 / ping-pong floor", floorRatio, "<= 2", floorRatio <= 2, smoke,
      format("%.2f / %.2f us", median(reads) * us, median(pings) * us));
  const double grpcRatio = median(reads) / median(grpcReads);
  row("remote ReadU32 / the same over gRPC", grpcRatio, "<= 0.25", grpcRatio <= 0.25, smoke,
      format("%.2f / %.2f us", median(reads) * us, median(grpcReads) * us));
  auto gbps = [](size_t elements, double s) { return 2.0 * elements * 8 / s / 1e9; };
  const double small = median(smallLocal) / median(smallRemote);
  row("16 KiB copies / in one process", small, ">= 0.5", small >= 0.5, smoke,
      format("%.2f / %.2f GB/s", gbps(kSmall, median(smallRemote)),
             gbps(kSmall, median(smallLocal))));
  const double large = median(largeLocal) / median(largeRemote);
  row("4 MiB copies / in one process", large, ">= 0.8", large >= 0.8, smoke,
      format("%.2f / %.2f GB/s", gbps(kLarge, median(largeRemote)),
             gbps(kLarge, median(largeLocal))));
  const double regions = median(acquireLarge) / median(acquireSmall);
  row("acquire+release 1 MiB / 1 KiB", regions, "<= 1.5", regions <= 1.5, smoke,
      format("%.1f / %.1f us", median(acquireLarge) * us, median(acquireSmall) * us));
  // What the target itself does with a released region (the loopback moves it
  // on) grows with its size in one process too.
  std::printf("shared memory    for scale: the same in one process   %7.2f x  [%.1f / %.1f us]\n",
              median(localLarge) / median(localSmall), median(localLarge) * us,
              median(localSmall) * us);
  const double scale = median(eight) / median(one);
  row("8 threads on 8 sessions / 1 thread", scale, ">= 6", scale >= 6, smoke,
      format("%.0f / %.0f calls/s", median(eight), median(one)));
  return 0;
}
