// Call traces: one JSON line for every operation that reaches a target, in order,
// written without changing any result; a trace that cannot be written is reported.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kavrel/kavrel.h"
#include "kavrel_sim/kavrel_sim_faults.h"
#include "sim_test_support.h"

namespace {

using namespace simtest;
using nlohmann::json;

constexpr uint32_t kControlU32 = 0x130;

std::vector<json> readTrace(const std::string& path) {
  std::vector<json> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) lines.push_back(json::parse(line));
  return lines;
}

std::vector<std::string> operations(const std::vector<json>& lines) {
  std::vector<std::string> ops;
  for (const json& l : lines) ops.push_back(l.at("op").get<std::string>());
  return ops;
}

TEST(SimTrace, AShortSessionLeavesExactlyItsCallsInOrder) {
  const std::string path = writeFile("short.jsonl", "stale text that the trace replaces\n");
  ASSERT_CODE(0, kavrelsim_startTrace(path.c_str()));
  KavrelSession s = 0;
  ASSERT_CODE(0, KavrelDll_Open(kFull.c_str(), nullptr, "sim0", 0, &s));
  EXPECT_CODE(0, KavrelDll_WriteU32(s, kControlU32, 5));
  uint32_t v = 0;
  EXPECT_CODE(0, KavrelDll_ReadU32(s, kControlU32, &v));
  const int32_t out[4] = {1, 2, 3, 4};
  int32_t in[4] = {};
  EXPECT_CODE(0, KavrelDll_WriteFifoI32(s, kInput, out, 4, 1000, nullptr));
  EXPECT_CODE(0, KavrelDll_ReadFifoI32(s, kOutput, in, 4, 1000, nullptr));
  EXPECT_CODE(kStatusFifoTimeout, KavrelDll_ReadFifoI32(s, kOutput, in, 1, 0, nullptr));
  EXPECT_CODE(0, KavrelDll_Close(s, 0));
  ASSERT_CODE(0, kavrelsim_stopTrace());
  uint32_t after = 0;
  EXPECT_CODE(kStatusInvalidSession, KavrelDll_ReadU32(s, kControlU32, &after));

  const std::vector<json> lines = readTrace(path);
  // What the library asks of the session object when it opens one, then the calls.
  const std::vector<std::string> expected = {
      "getInterfaceVersion", "getTraditionalSession", "open",        "writeU32", "readU32",
      "writeFifoI32",        "readFifoI32",           "readFifoI32", "close"};
  ASSERT_EQ(expected, operations(lines));
  double time = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const json& l = lines[i];
    SCOPED_TRACE(l.dump());
    EXPECT_EQ(i + 1, l.at("seq").get<size_t>());
    EXPECT_EQ(s, l.at("handle").get<uint32_t>()) << "the handle the program holds";
    EXPECT_EQ(lines[0].at("session"), l.at("session"));
    EXPECT_EQ("sim0", l.at("target"));
    EXPECT_EQ(0, l.at("status"));
    EXPECT_GE(l.at("time").get<double>(), time);
    time = l.at("time").get<double>();
  }
  EXPECT_EQ(3, lines[0].at("result"));
  EXPECT_EQ(kFull, lines[2].at("args").at("bitfile"));
  EXPECT_EQ((json{{"offset", kControlU32}, {"value", 5}}), lines[3].at("args"));
  EXPECT_EQ(5, lines[4].at("result"));
  EXPECT_EQ((json{{"fifo", kInput}, {"count", 4}, {"timeout", 1000}}), lines[5].at("args"));
  EXPECT_EQ(4, lines[5].at("moved"));
  EXPECT_EQ(4, lines[6].at("moved"));
  EXPECT_EQ(false, lines[6].at("timedOut"));
  EXPECT_EQ(0, lines[7].at("moved"));
  EXPECT_EQ(true, lines[7].at("timedOut")) << "a timeout is a flag of the target, not a status";
  EXPECT_EQ(0, lines[8].at("args").at("attribute"));
}

TEST(SimTrace, InjectedFaultsAndOtherSessionsShowInTheTrace) {
  kavrelsim_clearFaults();
  const std::string path = writeFile("faults.jsonl", "");
  KavrelSession a = 0, b = 0;
  ASSERT_CODE(0, KavrelDll_Open(kFull.c_str(), nullptr, "sim0", 0, &a));
  ASSERT_CODE(0, kavrelsim_startTrace(path.c_str()));
  ASSERT_CODE(0, KavrelDll_Open(kFull.c_str(), nullptr, "server:sim1", kSimOpenNoRun, &b));
  ASSERT_CODE(0, kavrelsim_injectFault("readU32", kControlU32, -50321, 1));
  uint32_t v = 0;
  EXPECT_CODE(-50321, KavrelDll_ReadU32(a, kControlU32, &v));
  EXPECT_CODE(kSimStatusWriteToIndicator, KavrelDll_WriteU32(b, kCount, 1));
  EXPECT_CODE(0, KavrelDll_Close(b, 0));
  EXPECT_CODE(0, kavrelsim_stopTrace());
  EXPECT_CODE(0, KavrelDll_Close(a, 0));

  const std::vector<json> lines = readTrace(path);
  const std::vector<std::string> expected = {"getInterfaceVersion", "open", "readU32", "writeU32",
                                             "close"};
  ASSERT_EQ(expected, operations(lines)) << "the server's sessions have no traditional session";
  EXPECT_EQ(b, lines[1].at("handle").get<uint32_t>());
  EXPECT_EQ("sim1", lines[1].at("target"));
  EXPECT_EQ(a, lines[2].at("handle").get<uint32_t>());
  EXPECT_NE(lines[1].at("session"), lines[2].at("session"));
  EXPECT_EQ(-50321, lines[2].at("status"));
  EXPECT_EQ("fail", lines[2].at("fault"));
  EXPECT_EQ(kSimStatusWriteToIndicator, lines[3].at("status"));
  EXPECT_FALSE(lines[3].contains("fault"));
  kavrelsim_clearFaults();
}

TEST(SimTrace, AFileThatCannotBeOpenedIsRefusedAndNothingElseChanges) {
  for (const std::string& path :
       {std::string("/nonexistent-kavrel-folder/trace.jsonl"), kBitfiles /* a folder */}) {
    SCOPED_TRACE(path);
    EXPECT_CODE(kSimStatusTraceFileUnwritable, kavrelsim_startTrace(path.c_str()));
    EXPECT_NE(nullptr, std::strstr(kavrelsim_lastErrorText(), path.c_str()))
        << kavrelsim_lastErrorText();
  }
  EXPECT_CODE(kSimStatusInvalidArgument, kavrelsim_startTrace(nullptr));
  KavrelSession s = 0;
  ASSERT_CODE(0, KavrelDll_Open(kFull.c_str(), nullptr, "sim0", 0, &s));
  EXPECT_CODE(0, KavrelDll_WriteU32(s, kControlU32, 9));
  EXPECT_CODE(0, KavrelDll_Close(s, 0));
  EXPECT_CODE(0, kavrelsim_stopTrace()) << "no trace was running";
}

#if !defined(_WIN32)  // modes, links and /dev/full are POSIX files
// A trace holds what a program did: only its owner may read a new one, and a
// link at its name is refused instead of followed to the file it points at.
TEST(SimTrace, TheFileIsTheOwnersAndNeverALinkFollowed) {
  const std::string path = writeFile("owner.jsonl", "") + ".new";
  ASSERT_CODE(0, kavrelsim_startTrace(path.c_str()));
  ASSERT_CODE(0, kavrelsim_stopTrace());
  struct stat st {};
  ASSERT_EQ(0, ::stat(path.c_str(), &st));
  EXPECT_EQ(0u, st.st_mode & 077) << std::oct << (st.st_mode & 0777);

  const std::string target = writeFile("precious.txt", "kept\n");
  const std::string link = target + ".link";
  ASSERT_EQ(0, ::symlink(target.c_str(), link.c_str()));
  EXPECT_CODE(kSimStatusTraceFileUnwritable, kavrelsim_startTrace(link.c_str()));
  EXPECT_NE(nullptr, std::strstr(kavrelsim_lastErrorText(), "symbolic link"))
      << kavrelsim_lastErrorText();
  std::ifstream in(target);
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ("kept", kept) << "the file behind the link is untouched";

  // A named pipe without a reader does not hold the start.
  const std::string pipe = writeFile("pipe", "") + ".fifo";
  ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
  EXPECT_CODE(kSimStatusTraceFileUnwritable, kavrelsim_startTrace(pipe.c_str()));
  EXPECT_CODE(0, kavrelsim_stopTrace());
  ::unlink(pipe.c_str());
  ::unlink(link.c_str());
}

TEST(SimTrace, AFailedWriteStopsTheTraceIsReportedOnceAndChangesNoResult) {
  ASSERT_CODE(0, kavrelsim_startTrace("/dev/full"));  // opens, but every write fails
  KavrelSession s = 0;
  testing::internal::CaptureStderr();
  ASSERT_CODE(0, KavrelDll_Open(kFull.c_str(), nullptr, "sim0", 0, &s));
  EXPECT_CODE(0, KavrelDll_WriteU32(s, kControlU32, 9));
  uint32_t v = 0;
  EXPECT_CODE(0, KavrelDll_ReadU32(s, kControlU32, &v));
  EXPECT_EQ(9u, v);
  EXPECT_CODE(kSimStatusWriteToIndicator, KavrelDll_WriteU32(s, kCount, 1));
  EXPECT_CODE(0, KavrelDll_Close(s, 0));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("/dev/full")) << err;
  EXPECT_EQ(err.find("kavrel-sim:"), err.rfind("kavrel-sim:")) << "reported once: " << err;
  EXPECT_CODE(kSimStatusTraceWriteFailed, kavrelsim_stopTrace());
  EXPECT_NE(nullptr, std::strstr(kavrelsim_lastErrorText(), "/dev/full"))
      << kavrelsim_lastErrorText();
  EXPECT_CODE(0, kavrelsim_stopTrace()) << "and only once";
}
#endif

TEST(SimTrace, StoppingEndsTheRecordAndStartingAgainBeginsAnew) {
  const std::string first = writeFile("first.jsonl", ""), second = writeFile("second.jsonl", "");
  KavrelSession s = 0;
  ASSERT_CODE(0, KavrelDll_Open(kFull.c_str(), nullptr, "sim0", 0, &s));
  uint32_t v = 0;
  ASSERT_CODE(0, kavrelsim_startTrace(first.c_str()));
  EXPECT_CODE(0, KavrelDll_ReadU32(s, kControlU32, &v));
  ASSERT_CODE(0, kavrelsim_startTrace(second.c_str())) << "a running trace is stopped first";
  EXPECT_CODE(0, KavrelDll_WriteU32(s, kControlU32, 1));
  EXPECT_CODE(0, KavrelDll_Abort(s));
  ASSERT_CODE(0, kavrelsim_stopTrace());
  EXPECT_CODE(0, KavrelDll_Run(s, 0));
  EXPECT_CODE(0, KavrelDll_Close(s, 0));
  EXPECT_EQ(std::vector<std::string>{"readU32"}, operations(readTrace(first)));
  const std::vector<json> lines = readTrace(second);
  EXPECT_EQ((std::vector<std::string>{"writeU32", "abort"}), operations(lines));
  EXPECT_EQ(1, lines.at(0).at("seq")) << "numbered from 1 in each trace";
}

}  // namespace
