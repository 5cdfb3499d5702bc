/*
 * Checks how a status record takes in a new code and, if it is a long record, the place the code
 * came from. mergeStatus decides whether the incoming code wins and then stores component, file
 * and line; copyStatus does the same from another record and brings its extra words along;
 * resetStatus clears the record. The size in the head tells these functions whether a long record
 * follows it, so the tests set it before any call. Records and buffers are pre-filled with a
 * marker byte, which makes both missing writes and stray writes visible.
 */
#include "errors/call_status.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace oxerr {
namespace {

// The code held, the code coming in, whether mergeStatus should return true, and the code held
// afterwards.
struct MergeCase {
  Status held;
  Status incoming;
  bool replaced;
  Status after;
};

void PrintTo(const MergeCase& c, std::ostream* os) {
  *os << c.incoming << " into " << c.held;
}

class MergeRule : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeRule, FirstErrorSticksAndWarningsYieldOnlyToErrors) {
  const MergeCase c = GetParam();
  CallStatus s = makeShortStatus();
  s.code = c.held;
  EXPECT_EQ(c.replaced, mergeStatus(s, c.incoming, "Kavrel", "f.cpp", 1));
  EXPECT_EQ(c.after, s.code);
  // The size describes the memory behind the record, so a merge must leave it alone.
  EXPECT_EQ(kShortStatusSize, s.size);
}

// Negative codes are errors and positive ones warnings. A held 61003 keeps its place against the
// warning 61060 but gives way to the error -50400; a held -52005 yields to nothing, not even
// another error. Merging 0 into 0 changes nothing and so returns false.
INSTANTIATE_TEST_SUITE_P(Table, MergeRule,
                         ::testing::Values(MergeCase{-52005, -52003, false, -52005},
                                           MergeCase{61003, 61060, false, 61003},
                                           MergeCase{61003, -50400, true, -50400},
                                           MergeCase{0, 0, false, 0},
                                           MergeCase{0, 61060, true, 61060},
                                           MergeCase{0, -1, true, -1}, MergeCase{-1, 0, false, -1},
                                           MergeCase{-1, 5, false, -1}, MergeCase{5, 0, false, 5}));

// The 0x5A fill marks bytes that no function wrote. Only the size, which makes the record count as
// long, and the code 0, into which any non-zero code merges, are set properly.
LongCallStatus makeLong() {
  LongCallStatus l;
  std::memset(&l, 0x5A, sizeof l);
  l.head.size = kLongStatusSize;
  l.head.code = 0;
  return l;
}

TEST(LongRecord, StoresLocationWithShortenedTexts) {
  // 150 characters do not fit, so the first 49 and the last 49 are kept around two dots: 49 + 2 +
  // 49 = 100. The component is simply cut to its first nine characters.
  const std::string file150 = std::string(60, 'a') + std::string(30, 'm') + std::string(60, 'z');
  LongCallStatus l = makeLong();
  ASSERT_TRUE(mergeStatus(l.head, -7, "ComponentXYZ", file150.c_str(), 42));
  EXPECT_STREQ("Component", l.component);
  EXPECT_EQ(file150.substr(0, 49) + ".." + file150.substr(150 - 49), std::string(l.file));
  EXPECT_EQ(100u, std::strlen(l.file));
  EXPECT_EQ(42, l.line);
  // A zero first word means that there are no extra words; without it the 0x5A filling would pass
  // for some.
  EXPECT_EQ(0u, l.extra[0]);
  EXPECT_EQ(0x5A, static_cast<unsigned char>(l.padding));
}

// The longest file text that is stored unshortened.
TEST(LongRecord, KeepsAFileOfExactlyOneHundredCharacters) {
  const std::string file100(100, 'q');
  LongCallStatus l = makeLong();
  ASSERT_TRUE(mergeStatus(l.head, -7, "Kavrel", file100.c_str(), 1));
  EXPECT_EQ(file100, std::string(l.file));
}

struct LocationCase {
  std::string component;
  std::string file;
  std::string storedComponent;
  std::string storedFile;
};

void PrintTo(const LocationCase& c, std::ostream* os) {
  *os << c.component.size() << "-character component, " << c.file.size() << "-character file";
}

class LongRecordLocation : public ::testing::TestWithParam<LocationCase> {};

// Whole fields are compared: the bytes after the text must be zero.
TEST_P(LongRecordLocation, StoresTextsZeroFilledWithinTheirFields) {
  const LocationCase& c = GetParam();
  LongCallStatus l = makeLong();
  ASSERT_TRUE(mergeStatus(l.head, 61003, c.component.c_str(), c.file.c_str(), 3));
  // resize appends zeros up to the field size, and the strings built from the record take the
  // whole field, so a 0x5A left behind the text would show as a difference.
  std::string component = c.storedComponent;
  component.resize(kComponentBytes, '\0');
  std::string file = c.storedFile;
  file.resize(kFileBytes, '\0');
  EXPECT_EQ(component, std::string(l.component, kComponentBytes));
  EXPECT_EQ(file, std::string(l.file, kFileBytes));
}

// Neighbouring characters differ, so a cut that is off by one changes the result. At 101
// characters the three at index 49 to 51 give way to two dots, and the tail from index 52 has 49
// characters.
const std::string kDigits101 = [] {
  std::string s;
  for (int i = 0; i < 101; ++i) s += static_cast<char>('0' + i % 10);
  return s;
}();

INSTANTIATE_TEST_SUITE_P(
    Lengths, LongRecordLocation,
    ::testing::Values(LocationCase{"", "", "", ""},
                      LocationCase{"ABCDEFGHI", "a.cpp", "ABCDEFGHI", "a.cpp"},
                      LocationCase{"ABCDEFGHIJ", "a.cpp", "ABCDEFGHI", "a.cpp"},
                      LocationCase{"Kavrel", kDigits101.substr(0, 100), "Kavrel",
                                   kDigits101.substr(0, 100)},
                      LocationCase{"Kavrel", kDigits101, "Kavrel",
                                   kDigits101.substr(0, 49) + ".." + kDigits101.substr(52)}));

TEST(ShortRecord, NeverWritesBeyondItsEightBytes) {
  // As large as a long record, though the size in the head says short. A function that took it for
  // a long one would overwrite the 0xEE bytes instead of unrelated memory.
  unsigned char bytes[sizeof(LongCallStatus)];
  std::memset(bytes, 0xEE, sizeof bytes);
  auto* s = reinterpret_cast<CallStatus*>(bytes);
  *s = makeShortStatus();
  mergeStatus(*s, -9, "ComponentLongName", std::string(300, 'f').c_str(), 77);
  // Also brings the code back to 0; otherwise the second merge would lose to the held error and
  // write nothing.
  resetStatus(*s);
  mergeStatus(*s, -9, "C", "F", 1);
  EXPECT_EQ(-9, s->code);
  for (size_t i = sizeof(CallStatus); i < sizeof bytes; ++i) EXPECT_EQ(0xEE, bytes[i]) << i;
}

TEST(LongRecord, CopyCarriesCodeLocationAndExtraWordsUpToTheFirstZero) {
  LongCallStatus from = makeLong();
  mergeStatus(from.head, -63195, "Driver", "driver.cpp", 310);
  // Set after the merge, because a winning merge stores 0 in the first extra word.
  from.extra[0] = 11;
  from.extra[1] = 22;
  from.extra[2] = 0;
  from.extra[3] = 44;
  LongCallStatus to = makeLong();
  // Lies behind the source's zero at index 2, so it must survive: the copy stops there and the 44
  // does not arrive.
  to.extra[3] = 99;
  ASSERT_TRUE(copyStatus(to.head, from.head));
  EXPECT_EQ(-63195, to.head.code);
  EXPECT_STREQ("Driver", to.component);
  EXPECT_STREQ("driver.cpp", to.file);
  EXPECT_EQ(310, to.line);
  EXPECT_EQ(11u, to.extra[0]);
  EXPECT_EQ(22u, to.extra[1]);
  EXPECT_EQ(0u, to.extra[2]);
  EXPECT_EQ(99u, to.extra[3]);
}

// A source whose texts fill their fields without a zero: the copy takes the fields
// as the texts and reads nothing beyond them. The source ends where the record
// does, so a read past it is a heap overflow under AddressSanitizer, and the
// bytes after the file field (padding, line, extra) are non-zero so that a copy
// that ran on would store them.
TEST(LongRecord, CopyReadsTheSourcesTextsNoFurtherThanTheirFields) {
  auto from = std::make_unique<LongCallStatus>();
  std::memset(from.get(), 'X', sizeof *from);
  from->head.size = kLongStatusSize;
  from->head.code = -61206;
  std::memcpy(from->component, "ABCDEFGHIJ", kComponentBytes);
  std::string field;
  for (size_t i = 0; i < kFileBytes; ++i) field += static_cast<char>('a' + i % 26);
  std::memcpy(from->file, field.data(), kFileBytes);
  from->extra[0] = 0;

  LongCallStatus to = makeLong();
  ASSERT_TRUE(copyStatus(to.head, from->head));
  EXPECT_EQ(-61206, to.head.code);
  EXPECT_STREQ("ABCDEFGHI", to.component);
  // With no zero inside it the text is as long as the field, one character more than can be
  // stored, so it is shortened like any other overlong path.
  EXPECT_EQ(field.substr(0, 49) + ".." + field.substr(kFileBytes - 49), std::string(to.file));
}

TEST(LongRecord, CopyFromAShortRecordStoresAnEmptyLocation) {
  LongCallStatus to = makeLong();
  CallStatus from = makeShortStatus();
  from.code = -52005;
  ASSERT_TRUE(copyStatus(to.head, from));
  EXPECT_EQ(-52005, to.head.code);
  EXPECT_STREQ("", to.component);
  EXPECT_STREQ("", to.file);
  EXPECT_EQ(0, to.line);
  EXPECT_EQ(0u, to.extra[0]);
  EXPECT_EQ(0x5A5A5A5Au, to.extra[1]);  // a short source has no extra words to copy
}

// The target already holds an error, so the copy returns false. The whole record is compared,
// which covers the location and extra words as well as the code.
TEST(LongRecord, ACopyThatLosesChangesNothing) {
  LongCallStatus to = makeLong();
  mergeStatus(to.head, -1, "First", "first.cpp", 1);
  to.extra[0] = 5;
  const LongCallStatus before = to;
  LongCallStatus from = makeLong();
  mergeStatus(from.head, -2, "Second", "second.cpp", 2);
  from.extra[0] = 7;
  EXPECT_FALSE(copyStatus(to.head, from.head));
  EXPECT_EQ(0, std::memcmp(&before, &to, sizeof to));
}

TEST(LongRecord, ResetForgetsTheLocation) {
  LongCallStatus l = makeLong();
  mergeStatus(l.head, -1, "Kavrel", "x.cpp", 5);
  resetStatus(l.head);
  EXPECT_EQ(0, l.head.code);
  EXPECT_EQ('\0', l.component[0]);
  EXPECT_EQ('\0', l.file[0]);
  EXPECT_EQ(0, l.line);
}

}  // namespace
}  // namespace oxerr
