/*
 * Checks the status record that pairs a code with a JSON text buffer. The buffer grows and is
 * freed through the reallocate function stored in the record, storeJsonText fills it, and setCode
 * and mergeJsonStatus decide whether a new code is taken and what then becomes of the text. The
 * replacement reallocate functions below make a record foreign to the default, log its requests or
 * let growth fail.
 */
#include "errors/json_status.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace oxerr {
namespace {

// A record that frees its buffer when the test ends.
struct OwnedStatus {
  JsonStatus s = makeJsonStatus();
  OwnedStatus() = default;
  // Writes the code directly instead of through setCode, so any starting state can be built. The
  // two extra bytes are for the terminator and the mark; a null text leaves the record without a
  // buffer.
  OwnedStatus(Status code, const char* text) {
    s.code = code;
    if (text != nullptr) {
      EXPECT_TRUE(s.reallocate(s, static_cast<uint32_t>(std::strlen(text) + 2)));
      EXPECT_TRUE(storeJsonText(s, text));
    }
  }
  ~OwnedStatus() { destroyJsonStatus(s); }
};

// The buffer holds text, zeros up to its second-last byte, and 'J' in the last.
::testing::AssertionResult holds(const JsonStatus& s, const std::string& text) {
  if (s.json == nullptr) return ::testing::AssertionFailure() << "no buffer";
  if (text != s.json) return ::testing::AssertionFailure() << "text is " << s.json;
  // Starts at the terminator and ends before the mark: with {} in 512 bytes it checks indexes 2 to
  // 510.
  for (size_t i = text.size(); i + 1 < s.capacity; ++i) {
    if (s.json[i] != '\0') return ::testing::AssertionFailure() << "byte " << i << " not zero";
  }
  if (s.json[s.capacity - 1] != kBufferMark)
    return ::testing::AssertionFailure() << "last byte is not 'J'";
  return ::testing::AssertionSuccess();
}

// The same growth as the default, under another function: records holding it
// cannot hand buffers to records holding the default.
bool otherReallocate(JsonStatus& record, uint32_t bytes) {
  return defaultReallocate(record, bytes);
}

// Shared by the whole file, so a test has to clear it before use.
std::vector<uint32_t> requests;
bool recordingReallocate(JsonStatus& record, uint32_t bytes) {
  requests.push_back(bytes);
  return defaultReallocate(record, bytes);
}

// Refuses growth, but still passes on a request of zero, which frees the buffer.
bool failingReallocate(JsonStatus& record, uint32_t bytes) {
  if (bytes != 0) return false;
  return defaultReallocate(record, 0);
}

struct GrowthCase {
  uint32_t request;
  bool ok;
  uint32_t capacity;
};

void PrintTo(const GrowthCase& c, std::ostream* os) {
  *os << c.request << " bytes";
}

class BufferGrowth : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(BufferGrowth, AllocatesAtLeast512BytesInPowersOfTwo) {
  const GrowthCase c = GetParam();
  OwnedStatus r;
  EXPECT_EQ(c.ok, r.s.reallocate(r.s, c.request));
  EXPECT_EQ(c.capacity, r.s.capacity);
  if (c.ok) {
    EXPECT_TRUE(holds(r.s, "{}"));
  } else {
    EXPECT_EQ(nullptr, r.s.json);
  }
}

// Sizes double from 512 until the request fits, so 513 gives 1024. From 0x80000000 on the request
// is refused, although that is itself a power of two, and the record stays without a buffer.
INSTANTIATE_TEST_SUITE_P(Table, BufferGrowth,
                         ::testing::Values(GrowthCase{1, true, 512}, GrowthCase{10, true, 512},
                                           GrowthCase{512, true, 512}, GrowthCase{513, true, 1024},
                                           GrowthCase{600, true, 1024},
                                           GrowthCase{1024, true, 1024},
                                           GrowthCase{1025, true, 2048},
                                           GrowthCase{0x80000000u, false, 0},
                                           GrowthCase{0xFFFFFFFFu, false, 0}));

TEST(BufferGrowth, KeepsTheTextAcrossGrowthAndFreesOnZero) {
  OwnedStatus r(0, "{\"a\":1}");
  char* const first = r.s.json;
  EXPECT_TRUE(r.s.reallocate(r.s, 300));  // within the capacity: nothing to do
  EXPECT_EQ(first, r.s.json);
  EXPECT_EQ(512u, r.s.capacity);

  // A refused request must leave the old buffer and its text in place.
  EXPECT_FALSE(r.s.reallocate(r.s, 0x80000000u));
  EXPECT_EQ(first, r.s.json);
  EXPECT_TRUE(holds(r.s, "{\"a\":1}"));

  EXPECT_TRUE(r.s.reallocate(r.s, 5000));
  EXPECT_EQ(8192u, r.s.capacity);
  EXPECT_TRUE(holds(r.s, "{\"a\":1}"));

  EXPECT_TRUE(r.s.reallocate(r.s, 0));
  EXPECT_EQ(nullptr, r.s.json);
  EXPECT_EQ(0u, r.s.capacity);
  EXPECT_STREQ("{}", jsonTextOf(r.s));
}

struct StoreCase {
  uint32_t capacity;
  const char* text;
  bool ok;
  std::vector<char> bytes;
};

void PrintTo(const StoreCase& c, std::ostream* os) {
  *os << '"' << c.text << "\" into " << c.capacity;
}

class Store : public ::testing::TestWithParam<StoreCase> {};

TEST_P(Store, RefusesATextThatLeavesNoRoomForTerminatorAndMark) {
  const StoreCase c = GetParam();
  char buffer[16];
  std::memset(buffer, 'x', sizeof buffer);
  // The stated capacity is smaller than the array, so a write past it shows up in the next byte.
  // The buffer lives on the stack, so this record must not be destroyed or reallocated.
  JsonStatus s{0, c.capacity, &defaultReallocate, buffer};
  EXPECT_EQ(c.ok, storeJsonText(s, c.text));
  EXPECT_EQ(c.bytes, std::vector<char>(buffer, buffer + c.capacity));
  EXPECT_EQ('x', buffer[c.capacity]);  // nothing beyond the buffer
}

// A text needs its length plus 2: {} fits into 4 bytes but not into 3, and the five characters of
// {"a"} need 7. A refusal leaves the buffer untouched.
INSTANTIATE_TEST_SUITE_P(
    Table, Store,
    ::testing::Values(StoreCase{4, "{}", true, {'{', '}', 0, 'J'}},
                      StoreCase{3, "{}", false, {'x', 'x', 'x'}},
                      StoreCase{8, "{}", true, {'{', '}', 0, 0, 0, 0, 0, 'J'}},
                      StoreCase{6, "{\"a\"}", false, {'x', 'x', 'x', 'x', 'x', 'x'}},
                      StoreCase{7, "{\"a\"}", true, {'{', '"', 'a', '"', '}', 0, 'J'}},
                      StoreCase{0, "", false, {}}));

// An error replaces a warning, but a second warning does not replace the first, and 0 replaces
// nothing. The text belongs to the code, so it is reset to {} exactly when the code changes.
TEST(SetCode, ResetsTheTextOnlyWhenTheCodeIsTaken) {
  OwnedStatus r(0, "{\"file\":\"a.cpp\"}");
  setCode(r.s, 61003);
  EXPECT_EQ(61003, r.s.code);
  EXPECT_TRUE(holds(r.s, "{}"));

  ASSERT_TRUE(storeJsonText(r.s, "{\"x\":1}"));
  setCode(r.s, 61060);  // a later warning is not taken
  EXPECT_EQ(61003, r.s.code);
  EXPECT_TRUE(holds(r.s, "{\"x\":1}"));

  setCode(r.s, -5);
  EXPECT_EQ(-5, r.s.code);
  EXPECT_TRUE(holds(r.s, "{}"));

  setCode(r.s, 0);
  EXPECT_EQ(-5, r.s.code);
}

TEST(SetCode, LeavesARecordWithoutBufferWithoutOne) {
  OwnedStatus r;
  setCode(r.s, -5);
  EXPECT_EQ(-5, r.s.code);
  EXPECT_EQ(nullptr, r.s.json);
  EXPECT_EQ(0u, r.s.capacity);
}

// A two-byte buffer as another component might have left it.
char* tinyBuffer() {
  char* b = static_cast<char*>(std::malloc(2));
  b[0] = '\0';
  b[1] = kBufferMark;
  return b;
}

// Four bytes is the least that holds {}, the terminator and the mark, so that is what setCode asks
// for; the default growth turns it into 512.
TEST(SetCode, GrowsABufferBelowFourBytesBeforeResettingIt) {
  requests.clear();
  JsonStatus s{0, 2, &recordingReallocate, tinyBuffer()};
  setCode(s, -1);
  EXPECT_EQ(std::vector<uint32_t>{4}, requests);
  EXPECT_EQ(-1, s.code);
  EXPECT_EQ(512u, s.capacity);
  EXPECT_TRUE(holds(s, "{}"));
  destroyJsonStatus(s);
}

// The code matters more than the text: with no room for {} the old buffer and its content stay as
// they were.
TEST(SetCode, TakesTheCodeEvenWhenGrowingFails) {
  char* const buffer = tinyBuffer();
  JsonStatus s{0, 2, &failingReallocate, buffer};
  setCode(s, -1);
  EXPECT_EQ(-1, s.code);
  EXPECT_EQ(buffer, s.json);
  EXPECT_EQ(2u, s.capacity);
  EXPECT_EQ('\0', buffer[0]);
  destroyJsonStatus(s);
}

TEST(MergeJsonStatus, MovesTheBufferBetweenRecordsSharingReallocate) {
  OwnedStatus a(0, "{\"old\":1}");
  OwnedStatus b(-7, "{\"line\":3}");
  char* const moved = b.s.json;
  mergeJsonStatus(a.s, b.s);
  EXPECT_EQ(-7, a.s.code);
  EXPECT_EQ(moved, a.s.json);
  EXPECT_TRUE(holds(a.s, "{\"line\":3}"));
  EXPECT_EQ(nullptr, b.s.json);
  EXPECT_EQ(0u, b.s.capacity);
  // The source gives up its buffer but keeps its code.
  EXPECT_EQ(-7, b.s.code);
}

// The target's own text must go as well, or it would describe the replaced code 61003 under -7.
TEST(MergeJsonStatus, ASourceWithoutBufferLeavesNoneWhenReallocateIsShared) {
  OwnedStatus a(61003, "{\"old\":1}");
  OwnedStatus b(-7, nullptr);
  mergeJsonStatus(a.s, b.s);
  EXPECT_EQ(-7, a.s.code);
  EXPECT_EQ(nullptr, a.s.json);
  EXPECT_EQ(0u, a.s.capacity);
}

TEST(MergeJsonStatus, CopiesTheTextWhenReallocateDiffers) {
  // The text is 711 characters long, so with terminator and mark it needs 713 bytes and the target
  // grows to 1024.
  const std::string text = "{\"file\":\"" + std::string(700, 'f') + "\"}";
  OwnedStatus a;
  // Changed while the record has no buffer, so no buffer passes from one function to the other.
  a.s.reallocate = &otherReallocate;
  OwnedStatus b(-7, text.c_str());
  char* const kept = b.s.json;
  mergeJsonStatus(a.s, b.s);
  EXPECT_EQ(-7, a.s.code);
  EXPECT_EQ(1024u, a.s.capacity);
  EXPECT_TRUE(holds(a.s, text));
  EXPECT_EQ(kept, b.s.json);
  EXPECT_TRUE(holds(b.s, text));
}

// Unlike with a shared function, the target ends up with a buffer of its own holding {}.
TEST(MergeJsonStatus, CopiesEmptyObjectFromASourceWithoutBuffer) {
  OwnedStatus a;
  a.s.reallocate = &otherReallocate;
  OwnedStatus b(-7, nullptr);
  mergeJsonStatus(a.s, b.s);
  EXPECT_EQ(-7, a.s.code);
  EXPECT_TRUE(holds(a.s, "{}"));
}

// The first error wins, so -2 does not displace -1, and the source keeps its buffer too.
TEST(MergeJsonStatus, ALosingCodeChangesNeitherRecord) {
  OwnedStatus a(-1, "{\"a\":1}");
  OwnedStatus b(-2, "{\"b\":2}");
  char* const aBuffer = a.s.json;
  char* const bBuffer = b.s.json;
  mergeJsonStatus(a.s, b.s);
  EXPECT_EQ(-1, a.s.code);
  EXPECT_EQ(aBuffer, a.s.json);
  EXPECT_TRUE(holds(a.s, "{\"a\":1}"));
  EXPECT_EQ(bBuffer, b.s.json);
  EXPECT_TRUE(holds(b.s, "{\"b\":2}"));
}

}  // namespace
}  // namespace oxerr
