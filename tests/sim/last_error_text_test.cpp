// kavrelsim_lastErrorText tells of the calling thread's last failure, and of no
// other: an open that succeeds leaves it empty, and every failure the simulated
// target reports sets its own sentence.
#include <cstdint>
#include <string>

#include "kavrel/kavrel.h"
#include "library_session.h"
#include "sim_test_support.h"

namespace {

using namespace simtest;

std::string lastText() {
  return kavrelsim_lastErrorText();
}

TEST(SimLastErrorText, ASuccessfulOpenClearsAnEarlierSentence) {
  Open missing(kBitfiles + "/no-such-file.json");
  ASSERT_CODE(kSimStatusBitfileNotFound, missing.status());
  ASSERT_NE("", lastText());

  Open good;
  ASSERT_CODE(0, good.status());
  EXPECT_EQ("", lastText());
}

TEST(SimLastErrorText, EachFailureSetsItsOwnSentence) {
  Open missing(kBitfiles + "/no-such-file.json");
  ASSERT_CODE(kSimStatusBitfileNotFound, missing.status());
  const std::string bitfileText = lastText();
  EXPECT_NE(std::string::npos, bitfileText.find("no-such-file.json")) << bitfileText;

  Open unknown(kFull, "9-not-a-target-name");
  ASSERT_CODE(kSimStatusUnknownResource, unknown.status());
  const std::string resourceText = lastText();
  EXPECT_NE(std::string::npos, resourceText.find("9-not-a-target-name")) << resourceText;
  EXPECT_EQ(std::string::npos, resourceText.find("no-such-file")) << resourceText;

  // A failure without a sentence of its own is told by its code's meaning.
  Open s;
  ASSERT_CODE(0, s.status());
  uint32_t value = 0;
  ASSERT_CODE(kSimStatusWriteToIndicator, KavrelDll_WriteU32(s, kCount, 1));
  const std::string writeText = lastText();
  EXPECT_NE("", writeText);
  EXPECT_NE(resourceText, writeText);
  ASSERT_CODE(kSimStatusUnknownRegister, KavrelDll_ReadU32(s, kCount + 2, &value));
  EXPECT_NE(writeText, lastText());
}

}  // namespace
