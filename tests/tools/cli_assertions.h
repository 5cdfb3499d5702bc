// Checks on what the kavrel binary printed, shared by the tools' tests.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace kavrel_cli_test {

// Compares printed text with what a test expects, by whole line or by substring; the macros wrap
// both so that a mismatch shows the full text and lets the test go on.
inline bool hasLine(const std::string& text, const std::string& line) {
  std::istringstream in(text);
  // getline drops the newline, so a last line without one still matches, while a carriage return
  // before it would not.
  for (std::string l; std::getline(in, l);)
    if (l == line) return true;
  return false;
}

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace kavrel_cli_test

#define EXPECT_LINE(text, line)                                                               \
  EXPECT_TRUE(::kavrel_cli_test::hasLine(text, line)) << "no line \"" << (line) << "\" in:\n" \
                                                      << (text)
#define EXPECT_CONTAINS(text, part) \
  EXPECT_TRUE(::kavrel_cli_test::contains(text, part)) << "no \"" << (part) << "\" in:\n" << (text)
