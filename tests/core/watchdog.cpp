// Ends a test process that hangs: a protocol fault in the session core shows as a
// deadlock, and the test should then fail rather than wait forever.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

class Watchdog : public testing::Environment {
 public:
  void SetUp() override {
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::seconds(180));
      std::fprintf(stderr, "FAILED: the test did not end within 180 s (deadlock?)\n");
      std::fflush(stderr);
      std::_Exit(1);
    }).detach();
  }
};

const testing::Environment* const watchdog = testing::AddGlobalTestEnvironment(new Watchdog);

}  // namespace
