// Helpers for tests that drive the simulated target's services directly.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "errors/call_status.h"
#include "kavrel_sim/kavrel_sim.h"
#include "support/status_assertions.h"
#include "support/temp_folder.h"
#include "trevodevenum/i_fpga_session.h"
#include "trevodevenum/services.h"

namespace simtest {

using oxerr::CallStatus;
using trevo::IFpgaSession;
using trevo::IFpgaSession3;

inline const std::string kBitfiles = KAVREL_SIM_TEST_BITFILES;
inline const std::string kFull = kBitfiles + "/full.json";
inline constexpr char kFullSignature[] = "5EED0001CAFE";

// Offsets and numbers of full.json.
inline constexpr uint32_t kCount = 0x10;
inline constexpr uint32_t kFire = 0x14;
inline constexpr uint32_t kGains = 0x400;
inline constexpr uint32_t kCoefficients = 0x440;
inline constexpr uint32_t kIrqDone = 1u << 3;
inline constexpr uint32_t kIrqSpare = 1u << 7;
enum Fifo : uint32_t {
  kInput = 0,
  kOutput = 1,
  kFramesIn = 2,
  kFramesOut = 3,
  kCommands = 4,
  kTelemetry = 5,
  kFlagsIn = 6,
  kFlagsOut = 7
};
inline constexpr uint32_t kFrameSize = 12;
// Control<T> stands at 0x100 + 0x10 * i and Indicator<T> at 0x200 + 0x10 * i, i
// being the type's place in the service order.
inline uint32_t controlAt(trevo::ElementType t) {
  return 0x100 + 0x10 * static_cast<uint32_t>(t);
}
inline uint32_t indicatorAt(trevo::ElementType t) {
  return 0x200 + 0x10 * static_cast<uint32_t>(t);
}

// A status name from the simulated target's table, else the library's.
inline std::string statusName(int32_t code) {
  const char* name = KavrelSimStatusName(code);
  if (name == nullptr) return kavrel_test::statusName(code);
  return std::string(name) + " (" + std::to_string(code) + ")";
}

inline ::testing::AssertionResult codeIs(const char* expectedExpr, const char* actualExpr,
                                         int32_t expected, int32_t actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << actualExpr << " is " << statusName(actual) << ", expected " << expectedExpr << " = "
         << statusName(expected);
}

// A fresh short call status, as the library passes to every operation.
struct Status {
  CallStatus record = oxerr::makeShortStatus();
  operator CallStatus*() { return &record; }
  int32_t code() const { return record.code; }
};

// A session object of the enumerator, closed at the end of the scope unless it was
// given up before.
class Session {
 public:
  Session() = default;
  explicit Session(IFpgaSession* s) : s_(static_cast<IFpgaSession3*>(s)) {}
  Session(Session&& o) noexcept : s_(o.s_) { o.s_ = nullptr; }
  Session& operator=(Session&& o) noexcept {
    reset();
    s_ = o.s_;
    o.s_ = nullptr;
    return *this;
  }
  ~Session() { reset(); }
  IFpgaSession3* operator->() const { return s_; }
  IFpgaSession3* get() const { return s_; }
  explicit operator bool() const { return s_ != nullptr; }
  // Closes now; returns the close's code.
  int32_t close(uint32_t attribute = 0) {
    Status st;
    if (s_) s_->close(attribute, st);
    s_ = nullptr;
    return st.code();
  }
  void reset() {
    if (s_) close();
  }

 private:
  IFpgaSession3* s_ = nullptr;
};

// An enumerator session object on resource, not yet open.
inline Session object(const char* resource = "sim0") {
  IFpgaSession* s = nullptr;
  const int32_t code = trevodevenum_getFpgaSession(resource, 1, &s);
  EXPECT_PRED_FORMAT2(codeIs, 0, code) << resource;
  return Session(s);
}

// An enumerator session on resource with the bitfile open (and so running, unless
// attribute says otherwise).
inline Session openSession(const std::string& bitfile = kFull, const char* resource = "sim0",
                           uint32_t attribute = 0, const char* signature = nullptr) {
  Session s = object(resource);
  if (!s) return s;
  Status st;
  s->open(bitfile.c_str(), signature, attribute, st);
  EXPECT_PRED_FORMAT2(codeIs, 0, st.code()) << bitfile << ": " << kavrelsim_lastErrorText();
  if (st.code() != 0) s.close();
  return s;
}

// A file in a temporary folder of the test, removed at the end of the process.
inline std::string writeFile(const std::string& name, const std::string& text) {
  static const kavrel_test::TempFolder folder("kavrel-sim-test");
  const std::string path = folder.file(name);
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// A small bitfile with the given members added to the required ones.
inline std::string bitfileText(const std::string& members, const std::string& signature = "AB12",
                               const std::string& version = "1") {
  return "{\"format\": \"kavrel-sim-bitfile\", \"formatVersion\": " + version +
         ", \"image\": \"small\", \"signature\": \"" + signature + "\"" +
         (members.empty() ? "" : ", " + members) + "}";
}

}  // namespace simtest

#define EXPECT_CODE(expected, actual) EXPECT_PRED_FORMAT2(::simtest::codeIs, expected, actual)
#define ASSERT_CODE(expected, actual) ASSERT_PRED_FORMAT2(::simtest::codeIs, expected, actual)
