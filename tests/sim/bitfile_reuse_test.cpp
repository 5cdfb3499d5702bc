// Opens that name a bitfile read before reuse it only while the file is the same:
// a file changed in place is read again, and so is one changed too recently for
// its change time to tell a further change apart.
#include <chrono>
#include <string>
#include <thread>

#include "sim_test_support.h"

namespace {

using namespace simtest;

// Texts of one length, so that a rewrite in place keeps the file's size.
std::string withInitial(int initial) {
  return bitfileText(
      "\"registers\": [{\"name\": \"R\", \"offset\": 0, \"type\": \"U32\", "
      "\"kind\": \"control\", \"initial\": " +
      std::to_string(initial) + "}]");
}

const char* contentsOf(const Session& s) {
  Status st;
  const char* text = s->getBitfileContents(st);
  EXPECT_CODE(0, st.code());
  return text;
}

TEST(SimBitfileReuse, ASettledFileIsReusedUntilItChangesInPlace) {
  const std::string path = writeFile("settled.json", withInitial(5));
  // File times come from a coarse clock: only a file last changed well before
  // it is read may be reused.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  Session a = openSession(path, "reuse0");
  Session b = openSession(path, "reuse0");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(contentsOf(a), contentsOf(b)) << "the second open reads the file again";

  writeFile("settled.json", withInitial(6));
  Session c = openSession(path, "reuse0");
  ASSERT_TRUE(c);
  EXPECT_EQ(withInitial(6), contentsOf(c));
  EXPECT_EQ(withInitial(5), contentsOf(a));
}

TEST(SimBitfileReuse, AFileChangedJustNowIsReadOnEveryOpen) {
  const std::string path = writeFile("fresh.json", withInitial(5));
  Session a = openSession(path, "reuse1");
  Session b = openSession(path, "reuse1");
  ASSERT_TRUE(a && b);
  EXPECT_NE(contentsOf(a), contentsOf(b));
  // Within the same tick of the file clock: the same size, and maybe the same
  // times, as before.
  writeFile("fresh.json", withInitial(7));
  Session c = openSession(path, "reuse1");
  ASSERT_TRUE(c);
  EXPECT_EQ(withInitial(7), contentsOf(c));
}

}  // namespace
