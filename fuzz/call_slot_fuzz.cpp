// A local client's call slot under a client that scribbles on it: each input is
// a list of writes (a word and its value) into the slot's control words and the
// start of its message area, made by a second process while this one goes on
// calling through the slot. Whatever the writes, the server lives on, another
// session of the same client is served rightly all along, and the scribbled
// session's calls each return.
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "call_slot_layout.h"
#include "fuzz_check.h"
#include "kavrel/kavrel.h"
#include "support/call_slots.h"

namespace {

constexpr uint32_t kGain = 8;
constexpr size_t kControlWords = 16;
constexpr size_t kMessageWords = 256;

// A kavrel-server of its own, in a temporary folder, and a session on it that
// nothing scribbles on.
struct Harness {
  std::string folder;
  std::string resource;
  pid_t server = -1;
  KavrelSession bystander = 0;
  uint32_t round = 0;

  Harness() {
    char name[] = "/tmp/kavrel-fuzz-slot-XXXXXX";
    FUZZ_CHECK(mkdtemp(name) != nullptr);
    folder = name;
    const std::string bitfile = KAVREL_FUZZ_BITFILE;
    std::vector<std::string> argv{KAVREL_FUZZ_SERVER,
                                  "--listen",
                                  "unix:" + folder + "/s.sock",
                                  "--bitfile-dir",
                                  std::filesystem::path(bitfile).parent_path(),
                                  "--ready-file",
                                  folder + "/ready"};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    // A failed check ends this process without its destructors: the server
    // goes with it rather than outliving the run.
    server = fork();
    FUZZ_CHECK(server >= 0);
    if (server == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      execv(args[0], args.data());
      _exit(127);
    }
    for (int i = 0; i < 2000 && !std::filesystem::exists(folder + "/ready"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    FUZZ_CHECK(std::filesystem::exists(folder + "/ready"));
    resource = "kavrel+unix://" + folder + "/s.sock/";
    setenv("KAVREL_REMOTE_SHARED_MEMORY", "1", 1);
    // A garbled answer must not hold a call for long.
    setenv("KAVREL_REMOTE_DEADLINE_MS", "300", 1);
    // On a target of its own: garbage that parses may still be a call the
    // scribbled session may make on its target.
    bystander = open("sim1");
    FUZZ_CHECK(bystander != 0);
  }
  ~Harness() {
    if (bystander != 0) KavrelDll_Close(bystander, 0);
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    std::filesystem::remove_all(folder);
  }
  KavrelSession open(const char* target) {
    KavrelSession s = 0;
    const std::string bitfile = std::filesystem::path(KAVREL_FUZZ_BITFILE).filename();
    KavrelDll_Open(bitfile.c_str(), nullptr, (resource + target).c_str(), 0, &s);
    return s;
  }
  bool serverAlive() { return waitpid(server, nullptr, WNOHANG) == 0; }
};

// Writes the input's records into the slot at base from a child process, which
// shares the mapping; returns the child.
pid_t scribble(uintptr_t base, const uint8_t* data, size_t size) {
  const pid_t child = fork();
  if (child != 0) return child;
  for (size_t i = 0; i + 6 <= size; i += 6) {
    uint16_t word = 0;
    uint32_t value = 0;
    std::memcpy(&word, data + i, 2);
    std::memcpy(&value, data + i + 2, 4);
    const size_t index = word % (kControlWords + kMessageWords);
    const uintptr_t at = index < kControlWords
                             ? base + index * 4
                             : base + kavrel_wire::kSlotMessageOffset + (index - kControlWords) * 4;
    *reinterpret_cast<volatile uint32_t*>(at) = value;
    // Spread over the calls that run meanwhile.
    if (i % 48 == 42) usleep(100);
  }
  _exit(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness harness;
  const std::set<uintptr_t> before = kavrel_test::mappedCallSlots();
  const KavrelSession victim = harness.open("sim0");
  FUZZ_CHECK(victim != 0);
  uintptr_t slot = 0;
  for (uintptr_t a : kavrel_test::mappedCallSlots())
    if (before.count(a) == 0) slot = a;
  FUZZ_CHECK(slot != 0);

  std::atomic<bool> done{false};
  std::thread calls([&] {
    for (uint32_t i = 0; !done.load(); ++i) {
      uint32_t value = 0;
      int32_t element = static_cast<int32_t>(i);
      KavrelDll_WriteU32(victim, kGain, i);
      KavrelDll_ReadU32(victim, kGain, &value);
      KavrelDll_WriteFifoI32(victim, 0, &element, 1, 0, nullptr);
      KavrelDll_ReadFifoI32(victim, 1, &element, 1, 0, nullptr);
    }
  });
  const pid_t child = scribble(slot, data, size);
  FUZZ_CHECK(child > 0);
  int status = 0;
  // The fuzzer's own timers may interrupt the wait.
  pid_t waited;
  do {
    waited = waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited != child) std::fprintf(stderr, "waitpid: %s\n", std::strerror(errno));
  FUZZ_CHECK(waited == child);
  done = true;
  calls.join();
  KavrelDll_Close(victim, 0);

  FUZZ_CHECK(harness.serverAlive());
  const uint32_t expected = ++harness.round;
  uint32_t back = 0;
  FUZZ_CHECK(KavrelDll_WriteU32(harness.bystander, kGain, expected) == 0);
  FUZZ_CHECK(KavrelDll_ReadU32(harness.bystander, kGain, &back) == 0);
  FUZZ_CHECK(back == expected);
  return 0;
}
