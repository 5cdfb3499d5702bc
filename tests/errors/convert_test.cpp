/*
 * Checks how the JSON text of a caught exception becomes a code, component, file and line in a
 * caller's status record. StatusWithText builds the exception's status, convertToCallStatus reads
 * it, and the tests inspect the target. The target's held code decides first whether anything is
 * written at all; only then do the members of the text matter. The last fixture switches the
 * process's number format to show that parsing a line does not depend on it.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "errors/exception.h"
#include "support/status_assertions.h"

namespace oxerr {
namespace {

// An exception's status holding a code and a JSON text, as a service hands it over.
class StatusWithText {
 public:
  // Room for the text has to be obtained before it is stored. The checks are EXPECT because
  // GoogleTest's fatal assertions cannot be used in a constructor.
  StatusWithText(Status code, const std::string& text) {
    s_.code = code;
    EXPECT_TRUE(s_.reallocate(s_, static_cast<uint32_t>(text.size() + 2)));
    EXPECT_TRUE(storeJsonText(s_, text.c_str()));
  }
  // Frees the text, so a reference from get() must not be used after this object is gone.
  ~StatusWithText() { destroyJsonStatus(s_); }
  const JsonStatus& get() const { return s_; }

 private:
  JsonStatus s_ = makeJsonStatus();
};

LongCallStatus makeLong(Status code = 0) {
  LongCallStatus l;
  std::memset(&l, 0x5A, sizeof l);
  l.head.size = kLongStatusSize;
  l.head.code = code;
  return l;
}

struct ConvertCase {
  const char* name;
  std::string json;
  std::string component;
  std::string file;
  int32_t line;
};

void PrintTo(const ConvertCase& c, std::ostream* os) {
  *os << c.name;
}

class Convert : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(Convert, StoresComponentFileAndLineOfTheText) {
  const ConvertCase& c = GetParam();
  const StatusWithText e(-63195, c.json);
  LongCallStatus s = makeLong();
  convertToCallStatus(e.get(), s.head);
  EXPECT_STATUS(-63195, s.head.code);
  EXPECT_EQ(c.component, std::string(s.component));
  EXPECT_EQ(c.file, std::string(s.file));
  EXPECT_EQ(c.line, s.line);
}

// Three runs of 50 different letters, so the expected tail, substr(50), is the b run followed by
// the c run.
const std::string kFile150 = std::string(50, 'a') + std::string(50, 'b') + std::string(50, 'c');

INSTANTIATE_TEST_SUITE_P(
    Documents, Convert,
    ::testing::Values(
        ConvertCase{"AllThree", R"({"component":"Driver","file":"drv.cpp","line":310})", "Driver",
                    "drv.cpp", 310},
        ConvertCase{"FirstOccurrenceWins",
                    R"({"line":1,"file":"a.cpp","line":2,"file":"b.cpp","component":"X"})", "X",
                    "a.cpp", 1},
        ConvertCase{"NestedKeysAreNotFound",
                    R"({"o":{"component":"C","file":"f","line":5},"p":["line",6]})", "", "", 0},
        ConvertCase{"NestedValuesSkippedToLaterKeys",
                    R"({"o":{"a":[1,{"b":[]},"}"],"c":{}},"line":8,"file":"after"})", "", "after",
                    8},
        ConvertCase{"MalformedMemberEndsTheSearch", R"({"component":"C","a":tru,"line":7})", "C",
                    "", 0},
        ConvertCase{"EscapesUnescaped", R"({"file":"a\\b\/c\"d\n\t"})", "", "a\\b/c\"d\n\t", 0},
        ConvertCase{"SurrogatePairToUtf8", R"({"file":"x\ud83d\ude00y"})", "", "x\xF0\x9F\x98\x80y",
                    0},
        ConvertCase{"UnicodeEscapes", R"({"file":"\u00e9\u20AC"})", "", "\xC3\xA9\xE2\x82\xAC", 0},
        ConvertCase{"ComponentOfTwelveKeepsItsLastNine", R"({"component":"ABCDEFGHIJKL"})",
                    "DEFGHIJKL", "", 0},
        ConvertCase{"FileOf150KeepsItsLast100", R"({"file":")" + kFile150 + R"("})", "",
                    kFile150.substr(50), 0},
        // The tail is cut from the escaped form: the escape counts six characters.
        ConvertCase{"TailOfTheEscapedForm", R"({"component":"Kavrel\u00e9"})", "rel\xC3\xA9", "",
                    0},
        ConvertCase{"TailStartingInsideAnEscape",
                    R"({"file":"\u0041)" + std::string(98, 'f') + R"("})", "",
                    "41" + std::string(98, 'f'), 0},
        ConvertCase{"LineTruncatesTowardZero", R"({"line":12.7})", "", "", 12},
        ConvertCase{"NegativeLineTruncatesTowardZero", R"({"line":-3.9})", "", "", -3},
        ConvertCase{"LineWithExponent", R"({"line":1.5e2})", "", "", 150},
        ConvertCase{"LineAsStringReadsZero", R"({"line":"12"})", "", "", 0},
        ConvertCase{"OtherTypesGiveEmptyValues", R"({"component":5,"file":["f"],"line":true})", "",
                    "", 0},
        ConvertCase{"NoMembers", "{}", "", "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The exception's code, the code held before, and the code expected after the conversion.
struct CodeCase {
  Status exceptionCode;
  Status held;
  Status after;
};

void PrintTo(const CodeCase& c, std::ostream* os) {
  *os << c.exceptionCode << " into " << c.held;
}

class ConvertCode : public ::testing::TestWithParam<CodeCase> {};

TEST_P(ConvertCode, MergesOnlyIntoARecordWithoutError) {
  const CodeCase c = GetParam();
  const StatusWithText e(c.exceptionCode, R"({"component":"Drv","file":"d.cpp","line":9})");
  LongCallStatus s = makeLong(c.held);
  const LongCallStatus before = s;
  convertToCallStatus(e.get(), s.head);
  EXPECT_STATUS(c.after, s.head.code);
  // An equal code means that nothing was merged, so the whole record must be byte for byte the
  // same. This works because no row merges a code equal to the one held.
  if (c.after == c.held) {
    EXPECT_EQ(0, std::memcmp(&before, &s, sizeof s)) << "an unchanged code changed the record";
  } else {
    EXPECT_STREQ("Drv", s.component);
    EXPECT_STREQ("d.cpp", s.file);
    EXPECT_EQ(9, s.line);
  }
}

// The merge rule of a status record applies here too: -7 replaces 0 and the warning 61003 but not
// the error -1, and 61060 gets in only where 0 is held. An exception code of 0 never changes the
// record.
INSTANTIATE_TEST_SUITE_P(Table, ConvertCode,
                         ::testing::Values(CodeCase{-7, 0, -7}, CodeCase{-7, 61003, -7},
                                           CodeCase{-7, -1, -1}, CodeCase{61003, -1, -1},
                                           CodeCase{0, 0, 0}, CodeCase{0, 61003, 61003},
                                           CodeCase{61060, 0, 61060},
                                           CodeCase{61060, 61003, 61003}));

TEST(Convert, WithoutTextStoresTheCodeAndAnEmptyLocation) {
  // No text is stored here, so the conversion has nothing to parse; the code must still arrive and
  // the location must be cleared.
  JsonStatus e = makeJsonStatus();
  e.code = -52005;
  LongCallStatus s = makeLong();
  convertToCallStatus(e, s.head);
  EXPECT_STATUS(-52005, s.head.code);
  EXPECT_STREQ("", s.component);
  EXPECT_STREQ("", s.file);
  EXPECT_EQ(0, s.line);
}

TEST(Convert, IntoAShortRecordTakesOnlyTheCode) {
  const StatusWithText e(-63195, R"({"component":"Drv","file":"d.cpp","line":9})");
  unsigned char bytes[sizeof(LongCallStatus)];
  // The buffer has the size of a long record while its head says short, so a location written by
  // mistake lands in the 0xEE bytes and is caught below.
  std::memset(bytes, 0xEE, sizeof bytes);
  auto* s = reinterpret_cast<CallStatus*>(bytes);
  *s = makeShortStatus();
  convertToCallStatus(e.get(), *s);
  EXPECT_STATUS(-63195, s->code);
  EXPECT_EQ(kShortStatusSize, s->size);
  for (size_t i = sizeof(CallStatus); i < sizeof bytes; ++i) EXPECT_EQ(0xEE, bytes[i]) << i;
}

// Sets LC_NUMERIC to the first installed locale that writes 1.5 as "1,5", and
// restores "C" at the end.
class DecimalCommaLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8",
                             "fr_FR", "nl_NL.UTF-8", "it_IT.UTF-8"}) {
      // A null result means that the locale is not installed, and the setting is left as it was.
      if (std::setlocale(LC_NUMERIC, name) == nullptr) continue;
      char probe[8];
      // An installed locale may still print a point, so the output decides and not the name.
      std::snprintf(probe, sizeof probe, "%.1f", 1.5);
      if (std::strcmp(probe, "1,5") == 0) return;
    }
    // A candidate that was set but printed a point may still be active here. The skip in SetUp
    // keeps the test body from running.
    std::setlocale(LC_NUMERIC, "C");
    GTEST_SKIP() << "no locale with a decimal comma is installed";
  }
  // The locale belongs to the whole process; left set, it would change number formatting and
  // parsing in later tests.
  void TearDown() override { std::setlocale(LC_NUMERIC, "C"); }
};

TEST_F(DecimalCommaLocale, ReadsFractionsWithTheirPoint) {
  struct {
    std::string line;
    // The exponents expose a parser that follows the locale and stops at the point: it would read
    // 1.5e2 as 1 instead of 150, 0.5e1 as 0 instead of 5, and -3.9e1 as -3 instead of -39. The
    // last case has 200 digits after the point, so a number's text may be far longer than usual
    // and must still truncate to 2.
    int32_t value;
  } const cases[] = {{"1.5e2", 150},
                     {"0.5e1", 5},
                     {"-3.9e1", -39},
                     {"12.7", 12},
                     {"7", 7},
                     {"1e2", 100},
                     {"2." + std::string(200, '5'), 2}};
  for (const auto& c : cases) {
    const StatusWithText e(-1, "{\"line\":" + c.line + "}");
    LongCallStatus s = makeLong();
    convertToCallStatus(e.get(), s.head);
    EXPECT_EQ(c.value, s.line) << c.line;
  }
}

}  // namespace
}  // namespace oxerr
