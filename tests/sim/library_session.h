// A session opened through libKavrel.so, for the tests that drive the simulated
// target as a host program does.
#pragma once

#include <cstdint>
#include <string>

#include "kavrel/kavrel.h"
#include "sim_test_support.h"

namespace simtest {

// A session opened through the library, closed at the end of the scope unless it
// was closed or forgotten before.
class Open {
 public:
  explicit Open(const std::string& bitfile = kFull, const char* resource = "sim0",
                uint32_t attribute = 0) {
    status_ = KavrelDll_Open(bitfile.c_str(), nullptr, resource, attribute, &handle_);
  }
  Open(const Open&) = delete;
  Open& operator=(const Open&) = delete;
  ~Open() {
    if (handle_ != 0) KavrelDll_Close(handle_, 0);
  }
  KavrelStatus status() const { return status_; }
  KavrelSession handle() const { return handle_; }
  operator KavrelSession() const { return handle_; }
  KavrelStatus close(uint32_t attribute = 0) {
    const KavrelStatus s = KavrelDll_Close(handle_, attribute);
    handle_ = 0;
    return s;
  }
  // Leaves the handle open at the end of the scope, for a session the test closes
  // (or lost) in another way.
  void forget() { handle_ = 0; }

 private:
  KavrelStatus status_ = 0;
  KavrelSession handle_ = 0;
};

}  // namespace simtest
