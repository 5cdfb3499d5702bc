/*
 * Checks the three steps that take a value out of JSON text: findMember locates a top-level member
 * and describes it as a Value, a kind plus the begin and end of its raw text; unescape decodes
 * escaped string content into UTF-8; toInt32 converts a number Value. The tables pin down where
 * findMember gives up on malformed text and where it stops reading, and how the two conversions
 * treat input at the edge of their ranges.
 */
#include "errors/json_reader.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace oxerr::json {
namespace {

struct FindCase {
  // Becomes the suffix of the generated test name, so it has to be unique in the table and made of
  // letters, digits or underscores.
  const char* name;
  std::string doc;
  bool found;
  Kind kind;
  std::string raw;  // the value's text (a string's escaped content)
};

void PrintTo(const FindCase& c, std::ostream* os) {
  *os << c.name;
}

class FindMember : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindMember, FindsTheFirstTopLevelOccurrence) {
  const FindCase& c = GetParam();
  Value v{};
  ASSERT_EQ(c.found, findMember(c.doc.c_str(), "k", v)) << c.doc;
  // After a failed search kind and raw are not compared, so the rows with found false carry mere
  // fillers there.
  if (!c.found) return;
  EXPECT_EQ(c.kind, v.kind);
  EXPECT_EQ(c.raw, std::string(v.begin, v.end));
}

constexpr Kind S = Kind::String;
constexpr Kind N = Kind::Number;

INSTANTIATE_TEST_SUITE_P(
    Values, FindMember,
    ::testing::Values(
        FindCase{"String", R"({"a":1,"k":"v\n"})", true, S, R"(v\n)"},
        FindCase{"Number", R"({"k":-2.5e+3})", true, N, "-2.5e+3"},
        FindCase{"Object", R"({"k":{"x":[1,{}]}})", true, Kind::Object, R"({"x":[1,{}]})"},
        FindCase{"Array", R"({"k":[1, "]" ,[]]})", true, Kind::Array, R"([1, "]" ,[]])"},
        FindCase{"True", R"({"k":true})", true, Kind::True, "true"},
        FindCase{"False", R"({"k":false})", true, Kind::False, "false"},
        FindCase{"Null", R"({"k":null})", true, Kind::Null, "null"},
        FindCase{"LiteralByItsFirstCharacters", R"({"k":falsey})", true, Kind::False, "false"},
        FindCase{"Whitespace", " \t\r\n{ \t\"k\" \n:\r 5 \n}", true, N, "5"},
        FindCase{"FirstOccurrenceWins", R"({"k":1,"k":2})", true, N, "1"},
        FindCase{"RestOfTheTextNotNeeded", R"({"k":1,,,)", true, N, "1"},
        FindCase{"SkipsEveryKindBefore",
                 R"({"a":"x}\"","b":-1.5E-2,"c":true,"d":false,"e":null,)"
                 R"("f":{"k":0,"g":[[],{"h":"]"}]},"k":7})",
                 true, N, "7"},
        FindCase{"HighBytesAndDelInStrings", "{\"a\":\"\xC3\xA9\x7F\",\"k\":1}", true, N, "1"},
        FindCase{"EscapedKey", R"({"\u006b":3})", true, N, "3"},
        FindCase{"KeyComparedWhole", R"({"kk":1,"":2,"K":3,"k":4})", true, N, "4"},
        FindCase{"KeyKeepsWhatWasDecodedBeforeARefusedEscape", R"({"k\uD800":4})", true, N, "4"},
        FindCase{"NestedKeyNotFound", R"({"o":{"k":1},"p":["k",2]})", false, N, ""},
        FindCase{"Absent", R"({"a":1})", false, N, ""},
        FindCase{"EmptyObject", "{ }", false, N, ""},
        FindCase{"NotAnObject", R"(["k",1])", false, N, ""},
        FindCase{"TextBeforeTheObject", R"(x{"k":1})", false, N, ""},
        FindCase{"EmptyText", "", false, N, ""},
        FindCase{"BadLiteral", R"({"a":tru,"k":1})", false, N, ""},
        FindCase{"LiteralFollowedByJunk", R"({"a":truex,"k":1})", false, N, ""},
        FindCase{"MissingColon", R"({"a" 1,"k":1})", false, N, ""},
        FindCase{"MissingComma", R"({"a":1 "k":1})", false, N, ""},
        FindCase{"DoubleComma", R"({"a":1,,"k":1})", false, N, ""},
        FindCase{"CommaBeforeClose", R"({"a":1,})", false, N, ""},
        FindCase{"UnquotedKey", R"({a:1,"k":1})", false, N, ""},
        FindCase{"ControlCharacterInString", "{\"a\":\"x\ty\",\"k\":1}", false, N, ""},
        FindCase{"InvalidEscape", R"({"a":"\x","k":1})", false, N, ""},
        FindCase{"ShortUnicodeEscape", R"({"a":"\u12g4","k":1})", false, N, ""},
        FindCase{"UnterminatedString", R"({"a":"abc)", false, N, ""},
        FindCase{"UnterminatedKey", R"({"k)", false, N, ""},
        FindCase{"NumberStartingWithDot", R"({"a":.5,"k":1})", false, N, ""},
        FindCase{"NumberWithPlus", R"({"a":+1,"k":1})", false, N, ""},
        FindCase{"TwoFractions", R"({"a":1.5.2,"k":1})", false, N, ""},
        FindCase{"CommaBeforeCloseInNestedObject", R"({"a":{"b":1,},"k":1})", false, N, ""},
        FindCase{"CommaBeforeCloseInNestedArray", R"({"a":[1,],"k":1})", false, N, ""},
        FindCase{"MismatchedClose", R"({"a":[1},"k":1})", false, N, ""},
        FindCase{"UnclosedNestedArray", R"({"a":[1,2)", false, N, ""},
        FindCase{"NestedKeyWithoutValue", R"({"a":{"b"},"k":1})", false, N, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Builds balanced empty arrays: a depth of 3 gives [[[]]].
std::string nested(size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// The array value may be exactly kMaxNesting levels deep; the object around it does not count
// toward the limit, and one level more makes the search fail although the text is well formed.
TEST(FindMember, SkipsNestingUpToTheLimitAndStopsBeyondIt) {
  Value v{};
  EXPECT_TRUE(findMember(("{\"a\":" + nested(kMaxNesting) + ",\"k\":1}").c_str(), "k", v));
  EXPECT_FALSE(findMember(("{\"a\":" + nested(kMaxNesting + 1) + ",\"k\":1}").c_str(), "k", v));
  // Far beyond the limit: the search ends without exhausting the stack.
  EXPECT_FALSE(findMember(("{\"a\":" + std::string(1000000, '[')).c_str(), "k", v));
  EXPECT_FALSE(findMember(("{\"a\":" + std::string(1000000, '{')).c_str(), "k", v));
}

struct UnescapeCase {
  const char* name;
  std::string escaped;
  // A std::string with its own length, because the expected output may contain a zero byte.
  std::string bytes;
};

void PrintTo(const UnescapeCase& c, std::ostream* os) {
  *os << c.name;
}

class Unescape : public ::testing::TestWithParam<UnescapeCase> {};

TEST_P(Unescape, DecodesIntoUtf8AndStopsAtARefusedEscape) {
  const UnescapeCase& c = GetParam();
  char out[64];
  const size_t n = unescape(c.escaped.data(), c.escaped.data() + c.escaped.size(), out, sizeof out);
  EXPECT_EQ(c.bytes, std::string(out, n));
  EXPECT_EQ('\0', out[n]);
}

INSTANTIATE_TEST_SUITE_P(
    Values, Unescape,
    ::testing::Values(UnescapeCase{"Plain", "plain text", "plain text"},
                      UnescapeCase{"SimpleEscapes", R"(\"\\\/\b\f\n\r\t)", "\"\\/\b\f\n\r\t"},
                      UnescapeCase{"Utf8Lengths", R"(\u0041\u007f\u0080\u07FF\u0800\uffff)",
                                   "A\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
                      UnescapeCase{"EAcuteAndEuro", R"(\u00e9\u20AC)", "\xC3\xA9\xE2\x82\xAC"},
                      UnescapeCase{"NulCharacter", R"(\u0000x)", std::string("\0x", 2)},
                      UnescapeCase{"SurrogatePair", R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
                      UnescapeCase{"FirstPair", R"(\uD800\uDC00)", "\xF0\x90\x80\x80"},
                      UnescapeCase{"LastUnicodePair", R"(\uDBFF\uDFFF)", "\xF4\x8F\xBF\xBF"},
                      // The partner is not checked to be a low surrogate: the formula applies.
                      UnescapeCase{"PartnerOutsideTheLowRange", R"(\uD800\u0041)",
                                   "\xF0\x92\x91\x81"},
                      UnescapeCase{"LowSurrogateFirst", R"(\uDC00\uDC00)", "\xF4\x90\x80\x80"},
                      UnescapeCase{"LargestAccepted", R"(\uDFBF\uDFFF)", "\xF7\xBF\xBF\xBF"},
                      UnescapeCase{"AboveLimitRefused", R"(ab\uDFC0\uDC00cd)", "ab"},
                      UnescapeCase{"FarAboveLimitRefused", R"(ab\uDFFF\uFFFFcd)", "ab"},
                      UnescapeCase{"LoneSurrogate", R"(ab\uD800cd)", "ab"},
                      UnescapeCase{"SurrogateWithShortPartner", R"(ab\uD800\u12)", "ab"},
                      UnescapeCase{"InvalidEscape", R"(ab\xcd)", "ab"},
                      UnescapeCase{"ShortUnicodeEscape", R"(ab\u12)", "ab"},
                      UnescapeCase{"LoneBackslashAtTheEnd", "ab\\", "ab"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Unescape, StopsBeforeACharacterThatDoesNotFit) {
  const std::string escaped = R"(a\u00e9b)";
  char out[3];
  EXPECT_EQ(1u, unescape(escaped.data(), escaped.data() + escaped.size(), out, sizeof out));
  EXPECT_STREQ("a", out);
}

struct NumberCase {
  const char* text;
  int32_t value;
};

void PrintTo(const NumberCase& c, std::ostream* os) {
  *os << c.text;
}

class ToInt32 : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ToInt32, ScansIntegralNumbersAndTruncatesOthers) {
  const NumberCase& c = GetParam();
  // The number goes through findMember so that its end is set by the reader: toInt32 gets the
  // extent found in the document. The named string keeps the text alive until the conversion is
  // done.
  const std::string doc = std::string("{\"k\":") + c.text + "}";
  Value v{};
  ASSERT_TRUE(findMember(doc.c_str(), "k", v));
  ASSERT_EQ(Kind::Number, v.kind);
  EXPECT_EQ(c.value, toInt32(v)) << c.text;
}

// Fractions are cut toward zero, after the exponent is applied: 25e-1 is 2.5 and gives 2. In 08
// the octal scan stops before the 8, leaving 0. 4294967308 is 2^32 + 12, so a conversion that
// merely dropped the high bits would give 12 instead of INT32_MAX.
INSTANTIATE_TEST_SUITE_P(
    Values, ToInt32,
    ::testing::Values(NumberCase{"12", 12}, NumberCase{"-3", -3}, NumberCase{"-0", 0},
                      NumberCase{"12.7", 12}, NumberCase{"-3.9", -3}, NumberCase{"0.99", 0},
                      NumberCase{"-0.99", 0}, NumberCase{"1e2", 100}, NumberCase{"1E+2", 100},
                      NumberCase{"25e-1", 2}, NumberCase{"1.", 1},
                      // "%i" reads a leading zero as octal; a fraction is decimal.
                      NumberCase{"010", 8}, NumberCase{"0010.5", 10}, NumberCase{"08", 0},
                      // The scan ends with the number's own text.
                      NumberCase{"0x10", 0}, NumberCase{"-", 0},
                      NumberCase{"2147483647", INT32_MAX}, NumberCase{"-2147483648", INT32_MIN},
                      // Beyond 32 bits the value saturates.
                      NumberCase{"2147483648", INT32_MAX}, NumberCase{"4294967308", INT32_MAX},
                      NumberCase{"-99999999999999999999", INT32_MIN},
                      NumberCase{"2147483647.9", INT32_MAX}, NumberCase{"-2147483648.9", INT32_MIN},
                      NumberCase{"1e300", INT32_MAX}, NumberCase{"-1e300", INT32_MIN},
                      NumberCase{"1e999", INT32_MAX}));

// Digits inside a string or an array are not looked at; the kind alone decides.
TEST(ToInt32, GivesZeroForOtherKinds) {
  Value v{};
  ASSERT_TRUE(findMember(R"({"k":"12"})", "k", v));
  EXPECT_EQ(0, toInt32(v));
  ASSERT_TRUE(findMember(R"({"k":[12]})", "k", v));
  EXPECT_EQ(0, toInt32(v));
}

}  // namespace
}  // namespace oxerr::json
