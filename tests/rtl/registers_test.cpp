// Registers of a design, through the AXI4-Lite port: every element width, arrays,
// the word layout the convention gives them, error responses, a design that never
// answers, and reset and download returning the design to its reset state.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "plugin_support.h"
#include "rtl_support.h"

namespace {

using rtltest::design;
using rtltest::lastText;
using rtltest::Session;

// Offsets of regs.json.
enum : uint32_t {
  kFlag = 0,
  kByte = 4,
  kSignedByteWord = 8,
  kSignedByte = 9,
  kHalf = 14,
  kSignedHalf = 16,
  kWord = 20,
  kSignedWord = 24,
  kSingle = 28,
  kLong = 32,
  kLongHigh = 36,
  kSignedLong = 40,
  kDouble = 48,
  kHalves = 56,
  kSecondHalf = 60,
  kLongs = 68,
  kMagic = 96,
  kLocked = 100,
  kHang = 104,
  kUnmapped = 256
};
constexpr uint32_t kMagicBase = 0x5EED0000;

std::string regs() {
  return design("regs", "regs.json");
}

// regs.json in a folder of its own beside a copy of its model, with the design
// clocked on its own: register accesses then go to the tick thread.
std::string freeRunningRegs(const plugintest::Folder& folder) {
  folder.copy(rtltest::kModels + "/regs/rtl-regs.so", "rtl-regs.so");
  std::ifstream in(regs());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string old = R"("responseCycles": 200)";
  const size_t at = text.find(old);
  EXPECT_NE(std::string::npos, at);
  if (at != std::string::npos)
    text.replace(at, old.size(), old + R"(, "clocking": "freeRunning", "cyclesPerTick": 5000)");
  rtltest::trustPluginFolders(folder.path().string());
  return folder.write("regs.json", text);
}

uint32_t readU32(KavrelSession s, uint32_t offset) {
  uint32_t v = 0xFFFFFFFF;
  EXPECT_STATUS(0, KavrelDll_ReadU32(s, offset, &v)) << lastText();
  return v;
}

TEST(RtlRegisters, EveryWidthRoundTripsThroughTheDesign) {
  Session s(regs());
  // The words each write takes: 64-bit elements two, arrays one run of words.
  uint32_t words = 0;
  ASSERT_STATUS(0, KavrelDll_WriteBool(s, kFlag, 1));
  ASSERT_STATUS(0, KavrelDll_WriteU8(s, kByte, 0xA7));
  ASSERT_STATUS(0, KavrelDll_WriteI8(s, kSignedByte, -5));
  ASSERT_STATUS(0, KavrelDll_WriteU16(s, kHalf, 0xBEEF));
  ASSERT_STATUS(0, KavrelDll_WriteI16(s, kSignedHalf, -12345));
  ASSERT_STATUS(0, KavrelDll_WriteU32(s, kWord, 0xCAFEF00D));
  ASSERT_STATUS(0, KavrelDll_WriteI32(s, kSignedWord, -123456789));
  ASSERT_STATUS(0, KavrelDll_WriteSgl(s, kSingle, -1.5f));
  words += 8;
  ASSERT_STATUS(0, KavrelDll_WriteU64(s, kLong, 0x0123456789ABCDEFull));
  ASSERT_STATUS(0, KavrelDll_WriteI64(s, kSignedLong, -9876543210123LL));
  ASSERT_STATUS(0, KavrelDll_WriteDbl(s, kDouble, 3.25));
  words += 6;
  const uint16_t halves[3] = {0x1111, 0x2222, 0x3333};
  const uint64_t longs[2] = {0xFEDCBA9876543210ull, 42};
  ASSERT_STATUS(0, KavrelDll_WriteArrayU16(s, kHalves, halves, 3));
  ASSERT_STATUS(0, KavrelDll_WriteArrayU64(s, kLongs, longs, 2));
  words += 3 + 4;

  KavrelBool flag = 0;
  uint8_t byte = 0;
  int8_t signedByte = 0;
  uint16_t half = 0;
  int16_t signedHalf = 0;
  int32_t signedWord = 0;
  float single = 0;
  uint64_t longValue = 0;
  int64_t signedLong = 0;
  double dbl = 0;
  uint16_t halvesBack[3] = {};
  uint64_t longsBack[2] = {};
  EXPECT_STATUS(0, KavrelDll_ReadBool(s, kFlag, &flag));
  EXPECT_STATUS(0, KavrelDll_ReadU8(s, kByte, &byte));
  EXPECT_STATUS(0, KavrelDll_ReadI8(s, kSignedByte, &signedByte));
  EXPECT_STATUS(0, KavrelDll_ReadU16(s, kHalf, &half));
  EXPECT_STATUS(0, KavrelDll_ReadI16(s, kSignedHalf, &signedHalf));
  EXPECT_STATUS(0, KavrelDll_ReadI32(s, kSignedWord, &signedWord));
  EXPECT_STATUS(0, KavrelDll_ReadSgl(s, kSingle, &single));
  EXPECT_STATUS(0, KavrelDll_ReadU64(s, kLong, &longValue));
  EXPECT_STATUS(0, KavrelDll_ReadI64(s, kSignedLong, &signedLong));
  EXPECT_STATUS(0, KavrelDll_ReadDbl(s, kDouble, &dbl));
  EXPECT_STATUS(0, KavrelDll_ReadArrayU16(s, kHalves, halvesBack, 3));
  EXPECT_STATUS(0, KavrelDll_ReadArrayU64(s, kLongs, longsBack, 2));
  EXPECT_EQ(1, flag);
  EXPECT_EQ(0xA7, byte);
  EXPECT_EQ(-5, signedByte);
  EXPECT_EQ(0xBEEF, half);
  EXPECT_EQ(-12345, signedHalf);
  EXPECT_EQ(0xCAFEF00Du, readU32(s, kWord));
  EXPECT_EQ(-123456789, signedWord);
  EXPECT_EQ(-1.5f, single);
  EXPECT_EQ(0x0123456789ABCDEFull, longValue);
  EXPECT_EQ(-9876543210123LL, signedLong);
  EXPECT_EQ(3.25, dbl);
  EXPECT_EQ(0, std::memcmp(halves, halvesBack, sizeof halves));
  EXPECT_EQ(0, std::memcmp(longs, longsBack, sizeof longs));

  // The layout, as the design stores it: the high word of a 64-bit element after
  // the low one, array elements in consecutive words, a byte in its lane.
  EXPECT_EQ(0x01234567u, readU32(s, kLongHigh));
  EXPECT_EQ(0x2222u, readU32(s, kSecondHalf));
  EXPECT_EQ(0xFBu << 8, readU32(s, kSignedByteWord));
  EXPECT_EQ(kMagicBase + words, readU32(s, kMagic));
}

TEST(RtlRegisters, ErrorResponsesGiveTheirOwnStatusAndLeaveThePortUsable) {
  Session s(regs());
  struct Case {
    const char* what;
    bool write;
    uint32_t offset;
    int32_t code;
    const char* response;
  };
  const Case cases[] = {
      {"write to a word that refuses writes", true, kLocked, kSimStatusRtlSlaveError, "SLVERR"},
      {"write outside the map", true, kUnmapped, kSimStatusRtlDecodeError, "DECERR"},
      {"read outside the map", false, kUnmapped, kSimStatusRtlDecodeError, "DECERR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t v = 0;
    const KavrelStatus st =
        c.write ? KavrelDll_WriteU32(s, c.offset, 1) : KavrelDll_ReadU32(s, c.offset, &v);
    EXPECT_STATUS(c.code, st);
    EXPECT_NE(std::string::npos, lastText().find(c.response)) << lastText();
    // An error response ends one transaction; the next one is answered.
    EXPECT_STATUS(0, KavrelDll_WriteU32(s, kWord, 77));
    EXPECT_EQ(77u, readU32(s, kWord));
  }
}

TEST(RtlRegisters, ADesignThatNeverAnswersGivesAClearStatusUntilReset) {
  plugintest::Folder folder;
  const struct {
    const char* clocking;
    std::string bitfile;
  } cases[] = {{"lockstep", regs()}, {"free-running", freeRunningRegs(folder)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clocking);
    Session s(c.bitfile);
    uint32_t v = 0;
    EXPECT_STATUS(kSimStatusRtlNoResponse, KavrelDll_ReadU32(s, kHang, &v));
    EXPECT_NE(std::string::npos, lastText().find("Hang")) << lastText();
    EXPECT_NE(std::string::npos, lastText().find("within 200 cycles")) << lastText();
    // The unanswered read holds the port: every access says so, at once.
    EXPECT_STATUS(kSimStatusRtlNoResponse, KavrelDll_WriteU32(s, kWord, 1));
    // Reset pulls rst_n and frees the port.
    ASSERT_STATUS(0, KavrelDll_Reset(s));
    EXPECT_EQ(kMagicBase, readU32(s, kMagic));
  }
}

TEST(RtlRegisters, ResetAndDownloadReturnTheDesignToItsResetState) {
  Session s(regs());
  const struct {
    const char* what;
    KavrelStatus (*call)(KavrelSession);
  } cases[] = {{"reset", KavrelDll_Reset}, {"download", KavrelDll_Download}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GE(KavrelDll_Run(s, 0), 0);
    ASSERT_STATUS(0, KavrelDll_WriteU32(s, kWord, 0x12345678));
    ASSERT_STATUS(0, KavrelDll_WriteU64(s, kLong, ~0ull));
    ASSERT_EQ(kMagicBase + 3, readU32(s, kMagic));
    ASSERT_STATUS(0, c.call(s));
    uint64_t longValue = 1;
    EXPECT_EQ(0u, readU32(s, kWord));
    EXPECT_STATUS(0, KavrelDll_ReadU64(s, kLong, &longValue));
    EXPECT_EQ(0u, longValue);
    EXPECT_EQ(kMagicBase, readU32(s, kMagic));
  }
}

// Host threads that access registers at once, while the tick thread clocks a
// free-running design, each get their own answers: one register per thread, of
// one word or of two (two transactions in one access).
TEST(RtlRegisters, ThreadsAccessingAFreeRunningDesignAtOnceGetTheirOwnAnswers) {
  plugintest::Folder folder;
  Session s(freeRunningRegs(folder));
  using RoundTrip = bool (*)(KavrelSession, uint32_t);
  const RoundTrip trips[] = {
      [](KavrelSession s, uint32_t i) {
        uint32_t back = 0;
        return KavrelDll_WriteU32(s, kWord, i) == 0 && KavrelDll_ReadU32(s, kWord, &back) == 0 &&
               back == i;
      },
      [](KavrelSession s, uint32_t i) {
        int32_t back = 0;
        const int32_t v = -static_cast<int32_t>(i);
        return KavrelDll_WriteI32(s, kSignedWord, v) == 0 &&
               KavrelDll_ReadI32(s, kSignedWord, &back) == 0 && back == v;
      },
      [](KavrelSession s, uint32_t i) {
        uint64_t back = 0;
        const uint64_t v = uint64_t{i} << 32 | ~i;
        return KavrelDll_WriteU64(s, kLong, v) == 0 && KavrelDll_ReadU64(s, kLong, &back) == 0 &&
               back == v;
      },
      [](KavrelSession s, uint32_t i) {
        int64_t back = 0;
        const int64_t v = -(int64_t{i} << 33) - 1;
        return KavrelDll_WriteI64(s, kSignedLong, v) == 0 &&
               KavrelDll_ReadI64(s, kSignedLong, &back) == 0 && back == v;
      },
  };
  constexpr uint32_t kRounds = 300;
  std::vector<uint32_t> wrong(std::size(trips), 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < std::size(trips); ++t)
    threads.emplace_back([&, t] {
      for (uint32_t i = 1; i <= kRounds; ++i) wrong[t] += trips[t](s, i) ? 0 : 1;
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(std::vector<uint32_t>(std::size(trips), 0), wrong) << lastText();
  // Every write reached the design once: it counts the words written to it.
  EXPECT_EQ(kMagicBase + (1 + 1 + 2 + 2) * kRounds, readU32(s, kMagic));
}

}  // namespace
