// Helpers for the tests of RTL designs: where the verilated test models and their
// bitfiles are, sessions opened through libKavrel.so, and the failure sentence.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "kavrel/kavrel.h"
#include "kavrel_sim/kavrel_sim.h"
#include "library_session.h"
#include "support/status_assertions.h"

namespace rtltest {

inline const std::string kModels = KAVREL_RTL_MODELS;
inline const std::string kExample = KAVREL_RTL_EXAMPLE;
inline const std::string kTwoClocks = KAVREL_RTL_TWO_CLOCKS;

// The models' folders are the only ones plugins load from; a test that writes
// bitfiles of its own adds its folder.
inline void trustPluginFolders(const std::string& more = "") {
  std::string dirs = kModels + "/regs:" + kModels + "/stream:" + kModels +
                     "/stream-threads:" + kModels + "/broken:" + kExample;
  if (!more.empty()) dirs += ":" + more;
  setenv("KAVREL_TRUSTED_PLUGIN_DIRS", dirs.c_str(), 1);
}

// A test design's bitfile, e.g. design("regs", "regs.json").
inline std::string design(const std::string& folder, const std::string& bitfile) {
  trustPluginFolders();
  return kModels + "/" + folder + "/" + bitfile;
}

inline std::string exampleBitfile() {
  trustPluginFolders();
  return kExample + "/scale_acc_rtl.json";
}

inline std::string lastText() {
  return kavrelsim_lastErrorText();
}

// An open session on a design; the test fails when it does not open.
class Session : public simtest::Open {
 public:
  explicit Session(const std::string& bitfile, const char* resource = "rtl0")
      : Open(bitfile, resource) {
    EXPECT_EQ(0, status()) << lastText();
  }
};

}  // namespace rtltest
