// The tool's own parsers and tables: typed values, shell words, the status table
// and the progress line. A value that does not fit its type must be refused, never
// wrapped into a different value that is then written to a target.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>

#include <shellapi.h>
#endif

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <sstream>

#include "bitfile_report.h"
#include "failure.h"
#include "kavrel/kavrel.h"
#include "kavrel_providers/provider_status_codes.h"
#include "kavrel_remote/remote_status_codes.h"
#include "kavrel_sim/sim_status_codes.h"
#include "platform/process.h"
#include "printable.h"
#include "progress.h"
#include "sample_file.h"
#include "shell/targets.h"
#include "shell/tokens.h"
#include "status_table.h"
#include "suggestion.h"
#include "values.h"

namespace kavrel_cli {
namespace {

// One row of the table below. A refused text has no printed form, so its row carries "" in
// formatted, which the test then does not read.
struct ValueCase {
  ElementType type;
  const char* text;
  bool accepted;
  const char* formatted;  // what the parsed value prints as, when accepted
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ValueCase. Without it a failing row would be shown as raw bytes.
void PrintTo(const ValueCase& c, std::ostream* os) {
  *os << typeName(c.type) << " " << c.text;
}

class CliValueParsing : public ::testing::TestWithParam<ValueCase> {};

TEST_P(CliValueParsing, AcceptsWhatFitsAndRefusesTheRest) {
  const ValueCase& c = GetParam();
  // The element type is a run-time value here, while parseValue and formatValue take it as a
  // template argument. withElementType bridges the two: it calls the lambda with a tag whose type
  // carries the constant, so T can be constexpr.
  withElementType(c.type, [&](auto tag) {
    constexpr ElementType T = decltype(tag)::value;
    if (!c.accepted) {
      EXPECT_THROW(parseValue<T>(c.text), InputError) << typeName(c.type) << " " << c.text;
      return;
    }
    EXPECT_EQ(c.formatted, formatValue<T>(parseValue<T>(c.text)))
        << typeName(c.type) << " " << c.text;
  });
}

// Many rows sit on either side of a type's limits: U8 takes 255 and refuses 256 and -1, which
// would wrap to 0 and 255. 1e39 is refused for Sgl because the largest float is about 3.4e38. A
// sign may stand before a hexadecimal prefix, so "-0x8000" is -32768.
INSTANTIATE_TEST_SUITE_P(
    Cli, CliValueParsing,
    ::testing::Values(
        ValueCase{ElementType::Bool, "true", true, "1"},
        ValueCase{ElementType::Bool, "FALSE", true, "0"},
        ValueCase{ElementType::Bool, "1", true, "1"}, ValueCase{ElementType::Bool, "2", false, ""},
        ValueCase{ElementType::Bool, "yes", false, ""},
        ValueCase{ElementType::U8, "255", true, "255"},
        ValueCase{ElementType::U8, "0xff", true, "255"},
        ValueCase{ElementType::U8, "256", false, ""}, ValueCase{ElementType::U8, "-1", false, ""},
        ValueCase{ElementType::U16, "65535", true, "65535"},
        ValueCase{ElementType::U16, "65536", false, ""},
        ValueCase{ElementType::U32, "4294967295", true, "4294967295"},
        ValueCase{ElementType::U32, "4294967296", false, ""},
        ValueCase{ElementType::U64, "18446744073709551615", true, "18446744073709551615"},
        ValueCase{ElementType::U64, "18446744073709551616", false, ""},
        ValueCase{ElementType::I8, "-128", true, "-128"},
        ValueCase{ElementType::I8, "127", true, "127"},
        ValueCase{ElementType::I8, "-129", false, ""}, ValueCase{ElementType::I8, "128", false, ""},
        ValueCase{ElementType::I16, "-0x8000", true, "-32768"},
        ValueCase{ElementType::I32, "-2147483648", true, "-2147483648"},
        ValueCase{ElementType::I32, "2147483648", false, ""},
        ValueCase{ElementType::I64, "-9223372036854775808", true, "-9223372036854775808"},
        ValueCase{ElementType::I64, "9223372036854775808", false, ""},
        ValueCase{ElementType::I32, "12abc", false, ""}, ValueCase{ElementType::I32, "", false, ""},
        ValueCase{ElementType::I32, "1.5", false, ""}, ValueCase{ElementType::U32, "0x", false, ""},
        ValueCase{ElementType::Sgl, "1.25", true, "1.25"},
        ValueCase{ElementType::Sgl, "0.1", true, "0.1"},
        ValueCase{ElementType::Sgl, "1e39", false, ""},
        ValueCase{ElementType::Sgl, "-inf", true, "-inf"},
        ValueCase{ElementType::Dbl, "-2.5e-3", true, "-0.0025"},
        ValueCase{ElementType::Dbl, "+7", true, "7"}, ValueCase{ElementType::Dbl, "1,5", false, ""},
        ValueCase{ElementType::Dbl, "x", false, ""}));

TEST(CliValueFormatting, FloatingValuesReadBackToTheSameBits) {
  // EXPECT_EQ compares exactly, so a formatter that drops digits fails, for instance on 1.0 / 3.0.
  // -1e-310 is a subnormal double, and max() would overflow if its text were rounded up too far.
  for (double v : {0.1, 1.0 / 3.0, -1e-310, 6.02214076e23, std::numeric_limits<double>::max()})
    EXPECT_EQ(v, parseValue<ElementType::Dbl>(formatValue<ElementType::Dbl>(v)));
  // The smallest positive float, about 1.4e-45, has to be read back as itself; a parser that takes
  // underflow for an error or for zero fails here.
  for (float v : {0.1f, 1.0f / 3.0f, std::numeric_limits<float>::denorm_min()})
    EXPECT_EQ(v, parseValue<ElementType::Sgl>(formatValue<ElementType::Sgl>(v)));
}

TEST(CliValueFormatting, EightBitValuesPrintAsNumbers) {
  // The 8-bit integers are character types in C++, so writing them to a stream directly would give
  // the letter A for 65.
  EXPECT_EQ("65", formatValue<ElementType::U8>(65));
  EXPECT_EQ("-1", formatValue<ElementType::I8>(-1));
}

// Hexadecimal shows the bits in the type's width, as the target holds them.
TEST(CliValueFormatting, IntegersShowInEachRadix) {
  EXPECT_EQ("255 (0xff)", formatValueIn<ElementType::U8>(Radix::Both, 255));
  // The width has to be that of the type: -2 in 16 bits is 0xfffe, while widening it to int first
  // would give 0xfffffffe.
  EXPECT_EQ("0xfffe", formatValueIn<ElementType::I16>(Radix::Hexadecimal, -2));
  EXPECT_EQ("-2", formatValueIn<ElementType::I16>(Radix::Decimal, -2));
  EXPECT_EQ("-9223372036854775808 (0x8000000000000000)",
            formatValueIn<ElementType::I64>(Radix::Both, std::numeric_limits<int64_t>::min()));
  EXPECT_EQ("0xffffffffffffffff", formatValueIn<ElementType::U64>(Radix::Hexadecimal, UINT64_MAX));
  EXPECT_EQ("-1 (0xff)", formatValueIn<ElementType::I8>(Radix::Both, -1));
  // Neither a Bool nor a floating value has a hexadecimal form.
  EXPECT_EQ("1", formatValueIn<ElementType::Bool>(Radix::Both, 1));
  EXPECT_EQ("1.5", formatValueIn<ElementType::Sgl>(Radix::Hexadecimal, 1.5f));
  // A layout holds whether the element is a composite, its type and its size in bytes.
  // formatElement gets the element as raw bytes in the host's order; -6 in 32 bits is 2^32 - 6, or
  // 0xfffffffa.
  const ElementLayout i32{false, ElementType::I32, 4};
  const int32_t element = -6;
  EXPECT_EQ("-6 (0xfffffffa)",
            formatElement(i32, reinterpret_cast<const uint8_t*>(&element), Radix::Both));
  EXPECT_EQ(Radix::Hexadecimal, radixNamed("hex"));
  EXPECT_EQ(std::nullopt, radixNamed("octal"));
}

TEST(CliCompositeElements, TakeExactlyTheirSizeInHexadecimal) {
  // Three bytes need exactly six hexadecimal digits. The pairs fill the bytes from left to right,
  // upper and lower case are both read, and printing gives lower case.
  const ElementLayout layout{true, ElementType::U8, 3};
  uint8_t bytes[3] = {};
  parseElement(layout, "0aFF10", bytes);
  EXPECT_EQ(0x0a, bytes[0]);
  EXPECT_EQ(0xff, bytes[1]);
  EXPECT_EQ(0x10, bytes[2]);
  EXPECT_EQ("0aff10", formatElement(layout, bytes));
  EXPECT_THROW(parseElement(layout, "0aff", bytes), InputError);
  EXPECT_THROW(parseElement(layout, "0aff1g", bytes), InputError);
}

TEST(CliTimeouts, ForeverWaitsWithoutLimit) {
  // Forever is the largest 32-bit value, so wrapping would do harm at both ends: 4294967296 would
  // become 0, and -1 would become 4294967295, a wait without limit.
  EXPECT_EQ(0xFFFFFFFFu, parseTimeout("forever"));
  EXPECT_EQ(250u, parseTimeout("250"));
  EXPECT_THROW(parseTimeout("4294967296"), InputError);
  EXPECT_THROW(parseTimeout("-1"), InputError);
}

TEST(CliShellWords, QuotesKeepBlanksAndCommentsEndTheLine) {
  // Blanks and tabs alike separate words. A # inside a word does not start a comment, which is why
  // a#b below stays whole.
  EXPECT_EQ((std::vector<std::string>{"open", "my file.json", "sim0"}),
            tokenize("  open \"my file.json\"\tsim0  # the target"));
  EXPECT_EQ((std::vector<std::string>{"echo", "say \"hi\"", "a#b"}),
            tokenize(R"(echo "say \"hi\"" a#b)"));
  EXPECT_TRUE(tokenize("# only a comment").empty());
  EXPECT_THROW(tokenize("open \"unclosed"), UsageError);
}

TEST(CliStatusTable, HoldsEveryCodeOfEveryTableUnderItsName) {
  // Counts the codes that the four lists declare. Compared with the table's size at the end, it
  // shows that the table has no entry beyond them.
  size_t expected = 0;
// The lists call this macro with the name, value and meaning of one status at a time. The ASSERT
// comes first because the next lines dereference the pointer. The last line compares addresses, so
// lookup by code and by name must reach the same entry, not two equal copies.
#define CHECK_CODE_(statusName, value, statusMeaning)      \
  ++expected;                                              \
  ASSERT_NE(nullptr, findStatus(value)) << #statusName;    \
  EXPECT_STREQ(#statusName, findStatus(value)->name);      \
  EXPECT_STREQ(statusMeaning, findStatus(value)->meaning); \
  EXPECT_EQ(findStatus(value), findStatusByName(#statusName));
  KAVREL_FOR_EACH_STATUS(CHECK_CODE_)
  KAVREL_SIM_FOR_EACH_STATUS(CHECK_CODE_)
  KAVREL_REMOTE_FOR_EACH_STATUS(CHECK_CODE_)
  KAVREL_PROVIDERS_FOR_EACH_STATUS(CHECK_CODE_)
#undef CHECK_CODE_
  EXPECT_EQ(expected, allStatuses().size());
}

TEST(CliStatusTable, NoCodeHasTwoNames) {
  // A code listed by both the library and the simulated target would print one
  // name for two meanings.
  std::set<int32_t> seen;
  for (const StatusInfo& s : allStatuses()) EXPECT_TRUE(seen.insert(s.code).second) << s.name;
}

TEST(CliStatusTable, UnknownCodesAreDescribedAsSuch) {
  EXPECT_EQ(nullptr, findStatus(-1234));
  EXPECT_NE(std::string::npos, describeStatus(-1234).find("neither the library nor"));
  EXPECT_EQ("-63195 kStatusInvalidSession (the handle names no open session, or none was opened)",
            describeStatus(kStatusInvalidSession));
}

TEST(CliProgressLine, ShowsShareRateAndTimeLeft) {
  // 500 elements in 2 seconds are 250 per second, so the other 500 take 2 more seconds: the ETA of
  // 0:02.
  const std::string half = ProgressBar::render("Results", 500, 1000, 2.0);
  EXPECT_NE(std::string::npos, half.find("[###############...............]")) << half;
  EXPECT_NE(std::string::npos, half.find(" 50%")) << half;
  EXPECT_NE(std::string::npos, half.find("500/1000")) << half;
  EXPECT_NE(std::string::npos, half.find("250 /s")) << half;
  EXPECT_NE(std::string::npos, half.find("ETA 0:02")) << half;
  const std::string done = ProgressBar::render("Results", 3000000, 3000000, 1.5);
  EXPECT_NE(std::string::npos, done.find("2.0 M/s")) << done;
  EXPECT_NE(std::string::npos, done.find("done")) << done;
}

}  // namespace
}  // namespace kavrel_cli

namespace kavrel_cli {
namespace {

// ---- suggestions -----------------------------------------------------------------

TEST(CliPrintable, EscapesControlCharactersAndKeepsOtherText) {
  // text is a std::string because one case holds a NUL, where a C string would end. Some literals
  // are split because a hexadecimal escape takes in as many hexadecimal digits as follow: "\x9f"
  // directly before an e would be read as one longer escape.
  const struct {
    std::string text;
    const char* shown;
  } cases[] = {
      {"Gain", "Gain"},
      {"gr\xc3\xbc\xc3\x9f"
       "e \xe2\x86\x92 \xf0\x9f\x99\x82",
       "gr\xc3\xbc\xc3\x9f"
       "e \xe2\x86\x92 \xf0\x9f\x99\x82"},  // UTF-8 stays
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
      {"del\x7f", "del\\x7f"},
      {"csi\xc2\x9b"
       "31m",
       "csi\\u009b31m"},  // the one-character CSI, in UTF-8
      {"raw\x9b"
       "31m",
       "raw\\x9b31m"},                   // the same as a lone byte
      {"cut\xe2\x86", "cut\\xe2\\x86"},  // a sequence cut short
  };
  for (const auto& c : cases) EXPECT_EQ(c.shown, printable(c.text)) << c.shown;
}

// A target other than the simulated one may hand out a bitfile whose names hold
// escape sequences: the report and the shell's labels show them escaped.
TEST(CliPrintable, ReportsAndLabelsShowNamesEscaped) {
  // The model is filled by hand, so no bitfile parser can refuse the control characters before
  // they reach the report.
  BitfileModel m;
  m.origin = "/tmp/x.json";
  m.image = "img\x1b[2J";
  m.signature = "S\nIG";
  m.registers.push_back({"Gain\x1b[31m", 8, ElementType::U32, false, 1});
  m.fifos.push_back({"Out\rput", 1, true, false, ElementType::I32, 4, std::nullopt});
  m.irqs.push_back({"Done\x07", 0});
  m.models.push_back({"plugin", "library a\x1b.so; no config", "a\x1b.so", {}});
  std::ostringstream report;
  printBitfileReport(report, m);
  const std::string shown = report.str();
  for (const char c : shown)
    EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << shown;
  EXPECT_NE(std::string::npos, shown.find("Gain\\x1b[31m")) << shown;
  EXPECT_NE(std::string::npos, shown.find("S\\nIG")) << shown;
  EXPECT_NE(std::string::npos, shown.find("Out\\rput")) << shown;

  // The register is looked up by its raw name, the escape byte included; the escaping belongs to
  // the label that is shown.
  EXPECT_EQ("Gain\\x1b[31m", resolveRegister(&m, "Gain\x1b[31m").label);
  EXPECT_EQ("Out\\rput", resolveFifo(&m, 1, "1").endpoint.label);
  // Mask 1 has bit 0 set, the number of the interrupt Done, so its name follows the mask.
  EXPECT_EQ("0x00000001 (Done\\x07)", describeIrqs(&m, 1));
}

TEST(Suggestion, OffersTheNameMeantAndNothingFarOff) {
  // The one-letter name R is there for the case "Q": the two are one substitution apart, which
  // must not be enough for a suggestion.
  const std::vector<std::string> names{"Gain", "Offset", "Taps", "Temperature", "Results", "R"};
  struct Case {
    const char* typed;
    const char* meant;  // "" for no suggestion
  };
  for (const Case& c : std::vector<Case>{
           {"Gian", "Gain"},                // two letters swapped
           {"gain", "Gain"},                // case
           {"Ofset", "Offset"},             // a letter missing
           {"Temperatrue", "Temperature"},  // long names allow more slips
           {"Result", "Results"},           // a letter short
           {"Tap", "Taps"},
           {"Q", ""},       // a one-letter name is never "meant" by another letter
           {"Volume", ""},  // nothing near
           {"Tmprtr", ""},  // too many slips for its length
       }) {
    EXPECT_EQ(c.meant, closestName(c.typed, names)) << c.typed;
  }
  EXPECT_EQ("; did you mean \"Gain\"?", didYouMean("Gian", names));
  EXPECT_EQ("", didYouMean("Volume", names));
  EXPECT_EQ("", didYouMean("Gain", {}));
}

// The command line that kavrel record and replay hand the program they run on
// Windows: each argument comes back whole, whatever blanks, quotes and
// backslashes it holds. On Windows the line is split by the system's own parser.
TEST(WindowsCommandLine, EveryArgumentComesBackWhole) {
  const struct {
    std::vector<std::string> argv;
    const char* line;
  } cases[] = {
      {{"prog", "plain", "C:\\folder\\file"}, R"(prog plain C:\folder\file)"},
      {{"prog", ""}, R"(prog "")"},
      {{"prog", "two words", "tab\there"}, "prog \"two words\" \"tab\there\""},
      {{"prog", "say \"hi\""}, R"(prog "say \"hi\"")"},
      // Backslashes escape only before a quote, the closing one included.
      {{"prog", "C:\\with space\\"}, R"(prog "C:\with space\\")"},
      {{"prog", "a\\\"b"}, R"(prog "a\\\"b")"},
      {{"prog", "a\\\\b"}, R"(prog a\\b)"},
      {{"prog", "Grüße データ"}, "prog \"Grüße データ\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string line = platform::windowsCommandLine(c.argv);
    // The expected line is compared on every platform; just the round trip below needs Windows.
    EXPECT_EQ(c.line, line);
#if defined(_WIN32)
    // A length of -1 makes the call count the terminating NUL too, so the buffer has room for it.
    // This first call measures and the second one converts.
    const int wideSize = MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(wideSize), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, &wide[0], wideSize);
    int count = 0;
    wchar_t** split = CommandLineToArgvW(wide.c_str(), &count);
    ASSERT_NE(nullptr, split);
    std::vector<std::string> back;
    for (int i = 0; i < count; ++i) {
      const int n = WideCharToMultiByte(CP_UTF8, 0, split[i], -1, nullptr, 0, nullptr, nullptr);
      std::string narrow(static_cast<size_t>(n), '\0');
      WideCharToMultiByte(CP_UTF8, 0, split[i], -1, &narrow[0], n, nullptr, nullptr);
      narrow.pop_back();  // the terminating NUL
      back.push_back(narrow);
    }
    // CommandLineToArgvW returns the pointers and the words in one block, so a single LocalFree
    // releases it, and it must wait until the words are copied into back.
    LocalFree(split);
    EXPECT_EQ(c.argv, back);
#endif
  }
}

}  // namespace
}  // namespace kavrel_cli
