/*
 * Checks how an Exception carries a status code with its JSON text, and when checkedCall turns a
 * reported code into one. The copy tests follow the text buffer from source to copy. The raise
 * tests throw a code directly, while the checkedCall tests hand an operation a CallStatus, let it
 * report a code there and see whether an exception or the operation's own result comes back. The
 * last test makes such a call from a destructor during unwinding.
 */
#include "errors/exception.h"

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>

#include "support/status_assertions.h"

namespace oxerr {
namespace {

constexpr char kText[] = "{\"component\":\"Driver\",\"line\":3}";

// Reserves the buffer first, since storeJsonText writes into the room the record already has. A
// failed ASSERT returns from this helper alone; the calling test runs on.
void giveText(ExceptionBase& e, const char* text) {
  JsonStatus& s = e.status();
  ASSERT_TRUE(s.reallocate(s, 64));
  ASSERT_TRUE(storeJsonText(s, text));
}

TEST(ExceptionCopy, MovesTheTextOutOfTheSource) {
  Exception source;
  setCode(source.status(), -7);
  giveText(source, kText);
  const Exception copy(source);
  EXPECT_STATUS(-7, copy.code());
  EXPECT_STREQ(kText, copy.jsonText());
  EXPECT_STREQ(kText, copy.what());
  EXPECT_STATUS(-7, source.code());
  EXPECT_STREQ("", source.jsonText());
  EXPECT_STREQ("", source.what());
}

// With code zero the copy gets no buffer and the source keeps its text, unlike the -7 case above.
TEST(ExceptionCopy, OfAnExceptionWithCodeZeroHasNoText) {
  Exception source;
  giveText(source, kText);
  const Exception copy(source);
  EXPECT_EQ(0, copy.code());
  EXPECT_EQ(nullptr, copy.status().json);
  EXPECT_STREQ("", copy.what());
  EXPECT_STREQ(kText, source.jsonText());
}

class Raise : public ::testing::TestWithParam<Status> {};

TEST_P(Raise, ThrowsTheCodeWithoutTextCatchableByEitherBase) {
  const Status code = GetParam();
  try {
    raise(code);
    ADD_FAILURE() << "nothing thrown";
  } catch (const ExceptionBase& e) {
    EXPECT_STATUS(code, e.code());
    EXPECT_STREQ("", e.jsonText());
    EXPECT_EQ(nullptr, e.status().json);
  }
  try {
    raise(code);
  } catch (const std::exception& e) {
    EXPECT_STREQ("", e.what());
  }
}

// The warning 61003 and the code 0 belong here because raise throws for them too; checkedCall lets
// both pass.
INSTANTIATE_TEST_SUITE_P(Codes, Raise, ::testing::Values(-63195, -52005, 61003, 0));

struct CheckedCase {
  Status reported;
  bool raises;
};

void PrintTo(const CheckedCase& c, std::ostream* os) {
  *os << "reports " << c.reported;
}

class CheckedCall : public ::testing::TestWithParam<CheckedCase> {};

TEST_P(CheckedCall, RaisesErrorsAndDropsWarnings) {
  const CheckedCase c = GetParam();
  // Starts false, so an operation that never ran fails the final check too.
  bool fresh = false;
  auto op = [&](CallStatus* s) {
    fresh = s->size == kShortStatusSize && s->code == 0;
    s->code = c.reported;
    return 42;
  };
  auto voidOp = [&](CallStatus* s) { s->code = c.reported; };
  if (c.raises) {
    try {
      checkedCall(op);
      ADD_FAILURE() << "nothing thrown";
    } catch (const Exception& e) {
      EXPECT_STATUS(c.reported, e.code());
      EXPECT_STREQ("", e.what());
    }
    try {
      checkedCall(voidOp);
      ADD_FAILURE() << "nothing thrown";
    } catch (const Exception& e) {
      EXPECT_STATUS(c.reported, e.code());
    }
  } else {
    EXPECT_EQ(42, checkedCall(op));
    EXPECT_NO_THROW(checkedCall(voidOp));
  }
  EXPECT_TRUE(fresh) << "the operation did not get a fresh short status";
}

INSTANTIATE_TEST_SUITE_P(Table, CheckedCall,
                         ::testing::Values(CheckedCase{-63195, true}, CheckedCase{-1, true},
                                           CheckedCase{61003, false}, CheckedCase{0, false}));

TEST(CheckedCall, ReturnsAReferenceTheOperationReturns) {
  int target = 0;
  // Without the explicit int& the lambda would return a copy, to which result could not bind.
  int& result = checkedCall([&](CallStatus*) -> int& { return target; });
  EXPECT_EQ(&target, &result);
}

TEST(CheckedCall, LetsTheOperationsOwnExceptionPass) {
  EXPECT_THROW(checkedCall([](CallStatus* s) {
                 // This code is already reported when the throw comes, yet it must not replace the
                 // operation's own exception.
                 s->code = -5;
                 throw std::invalid_argument("bad");
               }),
               std::invalid_argument);
}

// A scope guard that calls a failing operation while it unwinds: raising there
// would end the process.
struct FailingRollback {
  bool& finished;
  ~FailingRollback() {
    checkedCall([](CallStatus* s) { s->code = -63195; });
    // Reached only when checkedCall returns normally, so the flag proves that the error code
    // raised nothing during unwinding.
    finished = true;
  }
};

TEST(CheckedCall, RaisesNothingWhileAnExceptionPropagates) {
  bool finished = false;
  EXPECT_THROW(
      {
        FailingRollback guard{finished};
        throw std::runtime_error("first failure");
      },
      std::runtime_error);
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace oxerr
