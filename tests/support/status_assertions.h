// Assertions on status codes that print the code's name on failure.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "kavrel/kavrel.h"

namespace kavrel_test {

// The library's name of a code, or the bare number for codes it does not own.
inline std::string statusName(int32_t code) {
  const char* name = KavrelStatusName(code);
  if (name == nullptr) return std::to_string(code);
  return std::string(name) + " (" + std::to_string(code) + ")";
}

inline ::testing::AssertionResult statusIs(const char* expected_expr, const char* actual_expr,
                                           int32_t expected, int32_t actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << actual_expr << " returned " << statusName(actual) << ", expected " << expected_expr
         << " = " << statusName(expected);
}

}  // namespace kavrel_test

#define EXPECT_STATUS(expected, call) EXPECT_PRED_FORMAT2(::kavrel_test::statusIs, expected, call)
#define ASSERT_STATUS(expected, call) ASSERT_PRED_FORMAT2(::kavrel_test::statusIs, expected, call)
