// A host program for the tests that need a second process: it opens a remote
// target, does one thing, and tells the test it got there by making a file.
//   server_test_client write-and-hold RESOURCE BITFILE READY   writes, then holds the session
//   server_test_client block-read RESOURCE BITFILE READY       reads a FIFO for ever
//   server_test_client block-irq RESOURCE BITFILE READY        waits for an interrupt for ever
//   server_test_client pump RESOURCE BITFILE READY             copies 32 MiB through the loopback,
//   for ever server_test_client share-fifo RESOURCE BITFILE RESULT PROCESS THREADS MS [BATCH]
//       THREADS threads, each on its own session (reopened now and then), push
//       numbered elements through the loopback, BATCH (16) at a time, for MS
//       milliseconds; RESULT gets "written read sum-written sum-read failures"
//   server_test_client fill-and-drain RESOURCE BITFILE READY   fills the loopback's ring by
//       100 elements every 50 ms up to 3000, then drains it as slowly, and again, for ever
//   server_test_client copy-loop RESOURCE BITFILE READY        copies 256 KiB through the
//       loopback and back, again and again, for ever
//   server_test_client hold-region RESOURCE BITFILE READY      acquires a write region and
//       holds it for ever
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kavrel/kavrel.h"

namespace {

void ready(const char* path) {
  std::ofstream(path) << "ready\n";
}

int fail(const char* what, KavrelStatus status) {
  std::fprintf(stderr, "server_test_client: %s: %d\n", what, static_cast<int>(status));
  return 1;
}

// Each thread writes a batch and then reads a batch, so that the elements in the
// FIFOs never exceed threads x batch and no thread waits for room that only its
// own read would make.
int shareFifo(const char* resource, const char* bitfile, const char* result, int process,
              int threads, int milliseconds, size_t batch) {
  constexpr int kReopenEvery = 8;
  std::atomic<uint64_t> written{0}, read{0}, sumWritten{0}, sumRead{0}, failures{0};
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      auto failed = [&](const char* what, KavrelStatus status) {
        ++failures;
        std::fprintf(stderr, "process %d thread %d: %s: %d\n", process, t, what,
                     static_cast<int>(status));
      };
      uint32_t seq = 0;
      for (int round = 0; std::chrono::steady_clock::now() < until; ++round) {
        KavrelSession s = 0;
        KavrelStatus status = KavrelDll_Open(bitfile, nullptr, resource, 0, &s);
        if (status < 0) return failed("open", status);
        for (int i = 0; i < kReopenEvery && std::chrono::steady_clock::now() < until; ++i) {
          std::vector<int32_t> out(batch), in(batch);
          uint64_t sum = 0;
          for (int32_t& v : out) {
            v = static_cast<int32_t>((uint32_t(process) << 24) | (uint32_t(t) << 18) |
                                     (seq++ & 0x3FFFF));
            sum += static_cast<uint32_t>(v);
          }
          if ((status = KavrelDll_WriteFifoI32(s, 0, out.data(), batch, 5000, nullptr)) != 0) {
            failed("write", status);
            continue;
          }
          written += batch;
          sumWritten += sum;
          if ((status = KavrelDll_ReadFifoI32(s, 1, in.data(), batch, 5000, nullptr)) != 0) {
            failed("read", status);
            continue;
          }
          read += batch;
          for (int32_t v : in) sumRead += static_cast<uint32_t>(v);
        }
        if ((status = KavrelDll_Close(s, 0)) < 0) failed("close", status);
      }
    });
  }
  for (auto& w : workers) w.join();
  std::ofstream(result) << written << ' ' << read << ' ' << sumWritten << ' ' << sumRead << ' '
                        << failures << '\n';
  return 0;
}

// Writes count elements into the loopback and reads them back, again and again;
// ready after the first round. Returns only on a failure.
int copyForever(KavrelSession s, size_t count, const char* readyFile) {
  std::vector<int32_t> data(count, 3);
  KavrelStatus status = 0;
  if ((status = KavrelDll_ConfigureFifo(s, 0, count)) < 0) return fail("configure", status);
  if ((status = KavrelDll_ConfigureFifo(s, 1, count)) < 0) return fail("configure", status);
  for (bool first = true;; first = false) {
    if ((status = KavrelDll_WriteFifoI32(s, 0, data.data(), count, 20000, nullptr)) < 0)
      return fail("write", status);
    if ((status = KavrelDll_ReadFifoI32(s, 1, data.data(), count, 20000, nullptr)) < 0)
      return fail("read", status);
    if (first) ready(readyFile);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 8 || argc == 9) && std::strcmp(argv[1], "share-fifo") == 0)
    return shareFifo(argv[2], argv[3], argv[4], std::atoi(argv[5]), std::atoi(argv[6]),
                     std::atoi(argv[7]), argc == 9 ? std::strtoul(argv[8], nullptr, 10) : 16);
  if (argc != 5) return 2;
  const std::string mode = argv[1];
  // Blocked before the open starts any thread, so that every thread inherits the
  // mask and a SIGTERM waits for the sigwait below instead of ending the process.
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  if (mode == "write-and-hold") sigprocmask(SIG_BLOCK, &term, nullptr);
  KavrelSession s = 0;
  KavrelStatus status = KavrelDll_Open(argv[3], nullptr, argv[2], 0, &s);
  if (status < 0) return fail("open", status);
  if (mode == "write-and-hold") {
    const int32_t data[3] = {11, 22, 33};
    if ((status = KavrelDll_WriteU32(s, 8, 1234)) < 0) return fail("write", status);
    if ((status = KavrelDll_WriteFifoI32(s, 0, data, 3, 5000, nullptr)) < 0)
      return fail("fifo", status);
    // Held until SIGTERM, then closed.
    ready(argv[4]);
    int received = 0;
    sigwait(&term, &received);
    return KavrelDll_Close(s, 0) < 0 ? 1 : 0;
  }
  if (mode == "pump") {
#if defined(__SANITIZE_ADDRESS__)
    constexpr size_t kCount = size_t{2} << 20;  // 8 MiB
#else
    constexpr size_t kCount = size_t{8} << 20;  // 32 MiB, more than any window holds
#endif
    return copyForever(s, kCount, argv[4]);
  }
  // Copies small enough for the shared-memory path, one after another, so that
  // a kill lands in one of them.
  if (mode == "copy-loop") return copyForever(s, 64 * 1024, argv[4]);
  if (mode == "hold-region") {
    int32_t* region = nullptr;
    size_t acquired = 0;
    if ((status =
             KavrelDll_AcquireFifoWriteElementsI32(s, 0, &region, 8, 1000, &acquired, nullptr)) < 0)
      return fail("acquire", status);
    ready(argv[4]);
    pause();
    return fail("the hold ended", 0);
  }
  if (mode == "block-read") {
    ready(argv[4]);
    int32_t data[4];
    status = KavrelDll_ReadFifoI32(s, 1, data, 4, 0xFFFFFFFF, nullptr);
    return fail("the read returned", status);
  }
  if (mode == "block-irq") {
    KavrelIrqContext context = nullptr;
    if ((status = KavrelDll_ReserveIrqContext(s, &context)) < 0) return fail("reserve", status);
    ready(argv[4]);
    uint32_t asserted = 0;
    status = KavrelDll_WaitOnIrqs(s, context, 1, 0xFFFFFFFF, &asserted, nullptr);
    return fail("the wait returned", status);
  }
  if (mode == "fill-and-drain") {
    ready(argv[4]);
    int32_t block[100] = {};
    for (;;) {
      for (int step = 0; step < 30; ++step) {
        if ((status = KavrelDll_WriteFifoI32(s, 0, block, 100, 5000, nullptr)) < 0)
          return fail("fill", status);
        usleep(50 * 1000);
      }
      for (int step = 0; step < 30; ++step) {
        if ((status = KavrelDll_ReadFifoI32(s, 1, block, 100, 5000, nullptr)) < 0)
          return fail("drain", status);
        usleep(50 * 1000);
      }
    }
  }
  return 2;
}
