// A host program for the tests that need a second process: it opens a remote
// target, does one thing, and tells the test it got there by making a file.
//   server_test_client write-and-hold RESOURCE BITFILE READY   writes, then holds the session
//   server_test_client block-read RESOURCE BITFILE READY       reads a FIFO for ever
//   server_test_client block-irq RESOURCE BITFILE READY        waits for an interrupt for ever
//   server_test_client fill-and-drain RESOURCE BITFILE READY   fills the loopback's ring by
//       100 elements every 50 ms up to 3000, then drains it as slowly, and again, for ever
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "kavrel/kavrel.h"

namespace {

void ready(const char* path) {
  std::ofstream(path) << "ready\n";
}

int fail(const char* what, KavrelStatus status) {
  std::fprintf(stderr, "server_test_client: %s: %d\n", what, static_cast<int>(status));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const std::string mode = argv[1];
  KavrelSession s = 0;
  KavrelStatus status = KavrelDll_Open(argv[3], nullptr, argv[2], 0, &s);
  if (status < 0) return fail("open", status);
  if (mode == "write-and-hold") {
    const int32_t data[3] = {11, 22, 33};
    if ((status = KavrelDll_WriteU32(s, 8, 1234)) < 0) return fail("write", status);
    if ((status = KavrelDll_WriteFifoI32(s, 0, data, 3, 5000, nullptr)) < 0)
      return fail("fifo", status);
    // Held until SIGTERM, then closed.
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, nullptr);
    ready(argv[4]);
    int received = 0;
    sigwait(&term, &received);
    return KavrelDll_Close(s, 0) < 0 ? 1 : 0;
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
