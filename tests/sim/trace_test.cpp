// Call traces: a recording of every operation that reaches a target, in order,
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
#include "recording.h"
#include "sim_test_support.h"

namespace {

using namespace simtest;
using nlohmann::json;

// Register offset used by these tests, which write a value there and read the same value back.
constexpr uint32_t kControlU32 = 0x130;

// A trace as the lines of its file: the header, then the session objects' first
// lines and the calls.
struct TraceLines {
  json header;
  std::vector<json> sessions;  // "@session" lines
  std::vector<json> calls;
};

TraceLines readTrace(const std::string& path) {
  TraceLines t;
  std::ifstream in(path);
  std::string text;
  while (std::getline(in, text)) {
    json line = json::parse(text);
    if (t.header.is_null())
      t.header = std::move(line);
    else if (line.at("op") == "@session")
      t.sessions.push_back(std::move(line));
    else
      t.calls.push_back(std::move(line));
  }
  return t;
}

std::vector<std::string> operations(const TraceLines& t) {
  std::vector<std::string> ops;
  for (const json& l : t.calls) ops.push_back(l.at("op").get<std::string>());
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

  // A recording: the one reader of recordings reads it.
  const TraceLines t = readTrace(path);
  EXPECT_EQ(
      (json{
          {"format", "kavrel-recording"}, {"version", 2}, {"data", "digest"}, {"digestAbove", 64}}),
      t.header);
  EXPECT_EQ(t.sessions.size() + t.calls.size(), kavrel_record::readRecording(path).calls.size());
  ASSERT_EQ(1u, t.sessions.size());
  const json& session = t.sessions[0];
  EXPECT_EQ("sim0", session.at("resource"));
  EXPECT_EQ("enumerator", session.at("origin"));
  EXPECT_EQ(s, session.at("handle").get<uint32_t>()) << "the handle the program holds";
  EXPECT_EQ(1, session.at("seq"));

  // What the library asks of the session object when it opens one, then the calls.
  const std::vector<std::string> expected = {
      "getInterfaceVersion", "getTraditionalSession", "open",        "writeU32", "readU32",
      "writeFifoI32",        "readFifoI32",           "readFifoI32", "close"};
  ASSERT_EQ(expected, operations(t));
  for (size_t i = 0; i < t.calls.size(); ++i) {
    const json& l = t.calls[i];
    SCOPED_TRACE(l.dump());
    EXPECT_EQ(i + 2, l.at("seq").get<size_t>());
    EXPECT_EQ(session.at("session"), l.at("session"));
    EXPECT_EQ(0, l.value("status", 0));
    EXPECT_LE(l.at("ns").get<uint64_t>(), l.at("end").get<uint64_t>());
    EXPECT_FALSE(l.contains("vns")) << "the target's clock is not virtual";
    EXPECT_FALSE(l.contains("fault"));
  }
  EXPECT_EQ(3, t.calls[0].at("result"));
  EXPECT_EQ(kFull, t.calls[2].at("args").at("bitfile"));
  EXPECT_EQ(kControlU32, t.calls[3].at("args").at("offset"));
  EXPECT_EQ(5, t.calls[3].at("args").at("value"));
  EXPECT_EQ(5, t.calls[4].at("result"));
  const json& write = t.calls[5];
  EXPECT_EQ(kInput, write.at("args").at("fifo"));
  EXPECT_EQ((json{{"hex", "01000000020000000300000004000000"}}), write.at("args").at("data"))
      << "the data sent, for a replay to send again";
  const json& read = t.calls[6];
  EXPECT_EQ((json{{"hex", "01000000020000000300000004000000"}}), read.at("out").at("data"));
  EXPECT_EQ(false, read.at("out").at("timedOut"));
  EXPECT_EQ(true, t.calls[7].at("out").at("timedOut"))
      << "a timeout is a flag of the target, not a status";
  EXPECT_EQ(0, t.calls[8].at("args").at("attribute"));
}

TEST(SimTrace, InjectedFaultsAndOtherSessionsShowInTheTrace) {
  kavrelsim_clearFaults();
  const std::string path = writeFile("faults.jsonl", "");
  KavrelSession a = 0, b = 0;
  // Opened before the trace: its first traced call introduces it.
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

  const TraceLines t = readTrace(path);
  const std::vector<std::string> expected = {"getInterfaceVersion", "open", "readU32", "writeU32",
                                             "close"};
  ASSERT_EQ(expected, operations(t)) << "the server's sessions have no traditional session";
  ASSERT_EQ(2u, t.sessions.size());
  const json& server = t.sessions[0];
  const json& enumerated = t.sessions[1];
  EXPECT_EQ((std::vector<json>{"sim1", "server", b}),
            (std::vector<json>{server.at("resource"), server.at("origin"), server.at("handle")}));
  EXPECT_EQ((std::vector<json>{"sim0", "enumerator", a}),
            (std::vector<json>{enumerated.at("resource"), enumerated.at("origin"),
                               enumerated.at("handle")}));
  EXPECT_EQ(server.at("session"), t.calls[1].at("session"));
  EXPECT_EQ(enumerated.at("session"), t.calls[2].at("session"));
  EXPECT_LT(enumerated.at("seq"), t.calls[2].at("seq"));
  EXPECT_EQ(-50321, t.calls[2].at("status"));
  EXPECT_EQ("fail", t.calls[2].at("fault"));
  EXPECT_EQ(kSimStatusWriteToIndicator, t.calls[3].at("status"));
  EXPECT_FALSE(t.calls[3].contains("fault"));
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
  testing::internal::CaptureStderr();
  ASSERT_CODE(0, kavrelsim_startTrace("/dev/full"));  // opens, but every write fails
  KavrelSession s = 0;
  ASSERT_CODE(0, KavrelDll_Open(kFull.c_str(), nullptr, "sim0", 0, &s));
  EXPECT_CODE(0, KavrelDll_WriteU32(s, kControlU32, 9));
  uint32_t v = 0;
  EXPECT_CODE(0, KavrelDll_ReadU32(s, kControlU32, &v));
  EXPECT_EQ(9u, v);
  EXPECT_CODE(kSimStatusWriteToIndicator, KavrelDll_WriteU32(s, kCount, 1));
  EXPECT_CODE(0, KavrelDll_Close(s, 0));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("kavrel-sim: /dev/full: writing the trace failed ("))
      << err;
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
  const TraceLines t = readTrace(second);
  EXPECT_EQ((std::vector<std::string>{"writeU32", "abort"}), operations(t));
  // Numbered from 1 in each trace, the object introduced again.
  ASSERT_EQ(1u, t.sessions.size());
  EXPECT_EQ(1, t.sessions[0].at("seq"));
  EXPECT_EQ(1, t.sessions[0].at("session"));
  EXPECT_EQ(2, t.calls.at(0).at("seq"));
}

}  // namespace
