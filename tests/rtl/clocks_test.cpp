// A design with two clocks: the register port on a slow clock, a stream on one
// three times faster. Registers answer on theirs, ten million elements stream on
// the other with nothing lost or repeated (fewer under a sanitizer), both clocks'
// cycle counts keep their ratio, free-running and in lockstep, and the trace
// shows each clock at its own rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

#include "plugin_support.h"
#include "rtl_support.h"

namespace {

using rtltest::lastText;
using rtltest::Session;

// Offsets and numbers of two_clocks_rtl.json.
enum : uint32_t { kAdd = 0, kRegCycles = 8, kStreamCycles = 16, kCount = 24 };
enum : uint32_t { kIn = 0, kOut = 1 };
constexpr uint32_t kTimeoutMs = 20000;

std::string twoClocks(const char* bitfile) {
  rtltest::trustPluginFolders(rtltest::kTwoClocks);
  return rtltest::kTwoClocks + "/" + bitfile;
}

uint64_t readU64(KavrelSession s, uint32_t offset) {
  uint64_t v = 0;
  EXPECT_STATUS(0, KavrelDll_ReadU64(s, offset, &v)) << lastText();
  return v;
}

// Streams count values through In and back from Out, each plus add; returns how
// many came back wrong.
size_t streamThrough(KavrelSession s, size_t count, uint32_t add) {
  KavrelStatus writerStatus = 0;
  std::thread writer([&] {
    std::vector<uint32_t> chunk(4000);
    for (size_t sent = 0; sent < count && writerStatus == 0;) {
      const size_t n = std::min(chunk.size(), count - sent);
      for (size_t i = 0; i < n; ++i) chunk[i] = static_cast<uint32_t>(sent + i);
      writerStatus = KavrelDll_WriteFifoU32(s, kIn, chunk.data(), n, kTimeoutMs, nullptr);
      sent += n;
    }
  });
  std::vector<uint32_t> chunk(3000);
  size_t received = 0, wrong = 0;
  while (received < count) {
    const size_t n = std::min(chunk.size(), count - received);
    const KavrelStatus st = KavrelDll_ReadFifoU32(s, kOut, chunk.data(), n, kTimeoutMs, nullptr);
    EXPECT_STATUS(0, st) << lastText();
    if (st != 0) break;
    for (size_t i = 0; i < n; ++i) wrong += chunk[i] != static_cast<uint32_t>(received + i + add);
    received += n;
  }
  writer.join();
  EXPECT_STATUS(0, writerStatus) << lastText();
  EXPECT_EQ(count, received);
  return wrong;
}

TEST(RtlClocks, RegistersOnTheSlowClockAndAStreamOnTheFastOneKeepTheirRatio) {
  struct Case {
    const char* bitfile;
    size_t elements;
  };
  const Case cases[] = {
      {"two_clocks_rtl.json", KAVREL_RTL_SANITIZED ? 300000 : 10000000},
      {"two_clocks_rtl_free.json", KAVREL_RTL_SANITIZED ? 100000 : 1000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bitfile);
    Session s(twoClocks(c.bitfile));
    ASSERT_STATUS(0, KavrelDll_WriteU32(s, kAdd, 17)) << lastText();
    uint32_t add = 0;
    ASSERT_STATUS(0, KavrelDll_ReadU32(s, kAdd, &add)) << lastText();
    EXPECT_EQ(17u, add);
    EXPECT_EQ(0u, streamThrough(s, c.elements, 17));
    uint32_t count = 0;
    ASSERT_STATUS(0, KavrelDll_ReadU32(s, kCount, &count));
    EXPECT_EQ(c.elements, count);
    // The stream clock ran three cycles to each of the register clock's. A
    // free-running design goes on between two reads, so the stream count read
    // between two reads of the register count lies between three times each; the
    // counts cross domains a few cycles late.
    const uint64_t regBefore = readU64(s, kRegCycles);
    const uint64_t stream = readU64(s, kStreamCycles);
    const uint64_t regAfter = readU64(s, kRegCycles);
    EXPECT_LT(c.elements / 3, regBefore);
    EXPECT_LE(3 * regBefore, stream + 12) << stream << " stream cycles, " << regBefore;
    EXPECT_LE(stream, 3 * regAfter + 12) << stream << " stream cycles, " << regAfter;
  }
}

// The number of value changes of a one-bit signal in fst2vcd's text of a trace.
size_t toggles(const std::string& vcd, const std::string& name) {
  const size_t var = vcd.find(" " + name + " ");
  if (var == std::string::npos) return 0;
  // "$var wire 1 <id> name $end": the identifier before the name.
  const size_t idEnd = var;
  const size_t idStart = vcd.rfind(' ', idEnd - 1) + 1;
  const std::string id = vcd.substr(idStart, idEnd - idStart);
  size_t n = 0;
  for (const char* value : {"\n0", "\n1"}) {
    const std::string change = value + id + "\n";
    for (size_t at = vcd.find(change); at != std::string::npos; at = vcd.find(change, at + 1)) ++n;
  }
  return n;
}

TEST(RtlClocks, TheTraceShowsEachClockAtItsRate) {
  if (system("command -v fst2vcd >/dev/null 2>&1") != 0) GTEST_SKIP() << "fst2vcd missing";
  plugintest::Folder folder;
  const std::string trace = (folder.path() / "clocks.fst").string();
  setenv("KAVREL_RTL_TRACE", trace.c_str(), 1);
  {
    Session s(twoClocks("two_clocks_rtl.json"));
    EXPECT_EQ(0u, streamThrough(s, 3000, 0));
  }
  unsetenv("KAVREL_RTL_TRACE");
  FILE* p = popen(("fst2vcd '" + trace + "'").c_str(), "r");
  ASSERT_NE(nullptr, p);
  std::string vcd;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) vcd.append(buffer, n);
  EXPECT_EQ(0, pclose(p));
  const size_t slow = toggles(vcd, "clk"), fast = toggles(vcd, "clk_stream");
  EXPECT_LT(1000u, slow);
  EXPECT_NEAR(3.0, static_cast<double>(fast) / static_cast<double>(slow), 0.01)
      << fast << " / " << slow;
}

}  // namespace
