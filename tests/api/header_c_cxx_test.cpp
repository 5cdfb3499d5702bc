// The public header used from C++: it compiles alone, with pedantic warnings as
// errors, its declarations have C linkage (the calls below link against the
// library's extern "C" definitions), and every typed family has the signature the
// element-type list gives it.
#include "kavrel/kavrel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

namespace {

// Taking each function's address and comparing pointer types checks the whole signature, so a
// changed parameter order, a lost const or a wrong count type fails to compile. For Dbl the read
// must take double* and the array write const double* with a size_t after it.
#define KAVREL_TEST_CHECK_REGISTER_SIGNATURES_(Name, CType)                                 \
  static_assert(std::is_same_v<decltype(&KavrelDll_Read##Name),                             \
                               KavrelStatus (*)(KavrelSession, uint32_t, CType*)>);         \
  static_assert(std::is_same_v<decltype(&KavrelDll_Write##Name),                            \
                               KavrelStatus (*)(KavrelSession, uint32_t, CType)>);          \
  static_assert(std::is_same_v<decltype(&KavrelDll_ReadArray##Name),                        \
                               KavrelStatus (*)(KavrelSession, uint32_t, CType*, size_t)>); \
  static_assert(std::is_same_v<decltype(&KavrelDll_WriteArray##Name),                       \
                               KavrelStatus (*)(KavrelSession, uint32_t, const CType*, size_t)>);
// Expands the four assertions once for each pair in the list, so a newly listed type is checked
// with no edit here.
KAVREL_FOR_EACH_ELEMENT_TYPE(KAVREL_TEST_CHECK_REGISTER_SIGNATURES_)
#undef KAVREL_TEST_CHECK_REGISTER_SIGNATURES_

static_assert(std::is_same_v<KavrelStatus, int32_t>);
// The handle has the same type as the register index that follows it, so the compiler cannot catch
// the two being swapped.
static_assert(std::is_same_v<KavrelSession, uint32_t>);
// Callers hand out KavrelBool pointers, and a store through one must touch exactly one byte.
static_assert(sizeof(KavrelBool) == 1);

// Takes three parameters because the list passes three; meaning is not used.
#define KAVREL_TEST_CHECK_STATUS_(name, value, meaning) static_assert(name == (value));
KAVREL_FOR_EACH_STATUS(KAVREL_TEST_CHECK_STATUS_)
#undef KAVREL_TEST_CHECK_STATUS_

TEST(HeaderFromCxx, ExportsAreCallableWithCLinkage) {
  // No session has been opened in this test, so a call that gets past its pointer checks ends in
  // kStatusInvalidSession.
  const KavrelSession h = 0x10001u;
  int32_t index = 0;
  uint32_t state = 0;
  double value = 0;
  // Starts non-zero so that the zero checked below can only come from the failed open.
  KavrelSession session = 5;
  EXPECT_EQ(kStatusInvalidParameter, KavrelDll_Open("b", nullptr, "r", 0, nullptr));
  EXPECT_EQ(kStatusInvalidParameter, KavrelDll_Open(nullptr, nullptr, "r", 0, &session));
  EXPECT_EQ(0u, session);
  EXPECT_EQ(kStatusInvalidSession, KavrelDll_ReadDbl(h, 0, &value));
  // The handle is no good either, so this status shows that the NULL array is reported before the
  // session is looked up.
  EXPECT_EQ(kStatusInvalidParameter, KavrelDll_ReadArrayI64(h, 0, nullptr, 1));
  EXPECT_EQ(kStatusInvalidSession, KavrelDll_GetFpgaViState(h, &state));
  EXPECT_EQ(kStatusInvalidParameter, KavrelDll_GetResourceIndex(nullptr, &index));
  EXPECT_EQ(kStatusInvalidSession, KavrelDll_Close(h, 0));
}

}  // namespace
