// The register exports of every element type: argument tests, the offset/flag
// split of plain handles, translation on resource-flagged handles, the value path
// in both directions and what failure leaves behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "kavrel/kavrel.h"
#include "tests/support/fake_services_fixture.h"

namespace kavrel_test {
namespace {

// The four exports of one element type, generated from the element-type list.
#define KAVREL_TEST_REGISTER_FAMILY_(Name, CType)                                       \
  struct Name##Registers {                                                              \
    using T = CType;                                                                    \
    static constexpr const char* kName = #Name;                                         \
    static KavrelStatus read(KavrelSession s, uint32_t a, T* v) {                       \
      return KavrelDll_Read##Name(s, a, v);                                             \
    }                                                                                   \
    static KavrelStatus write(KavrelSession s, uint32_t a, T v) {                       \
      return KavrelDll_Write##Name(s, a, v);                                            \
    }                                                                                   \
    static KavrelStatus readArray(KavrelSession s, uint32_t a, T* p, size_t n) {        \
      return KavrelDll_ReadArray##Name(s, a, p, n);                                     \
    }                                                                                   \
    static KavrelStatus writeArray(KavrelSession s, uint32_t a, const T* p, size_t n) { \
      return KavrelDll_WriteArray##Name(s, a, p, n);                                    \
    }                                                                                   \
  };
// Pastes one struct per entry of the element-type list. An entry named U32 becomes U32Registers,
// whose read calls KavrelDll_ReadU32, so the tests can reach the exports of any type through the
// same four static functions.
KAVREL_FOR_EACH_ELEMENT_TYPE(KAVREL_TEST_REGISTER_FAMILY_)
#undef KAVREL_TEST_REGISTER_FAMILY_

template <typename Skip, typename... Families>
struct DropFirst {
  using type = ::testing::Types<Families...>;
};
// Each entry expands with a comma in front, so the list as a whole starts with one. The void
// passed to DropFirst fills the slot before that comma and is then discarded, which leaves just
// the structs in the type list.
#define KAVREL_TEST_FAMILY_NAME_(Name, CType) , Name##Registers
using RegisterFamilies =
    DropFirst<void KAVREL_FOR_EACH_ELEMENT_TYPE(KAVREL_TEST_FAMILY_NAME_)>::type;
#undef KAVREL_TEST_FAMILY_NAME_

// Passed to the suite so that GoogleTest labels each instance with the element type, as in
// RegisterTest/U32, instead of a bare position in the type list. The int argument is that position
// and is ignored.
class FamilyNames {
 public:
  template <typename F>
  static std::string GetName(int) {
    return F::kName;
  }
};

// Values whose every byte matters: a truncation, a sign or a conversion through
// bool would change them (Bool gets the byte 0xA5, which is not 0 or 1).
template <typename T>
T sample(int k = 0) {
  if constexpr (std::is_floating_point_v<T>) {
    // The fraction .5625 is 9/16, so the value is exact in binary even as a float, and subtracting
    // a small k stays exact. Byte comparisons therefore never depend on rounding.
    return static_cast<T>(-1234.5625 - k);
  } else {
    // The cast keeps the low bytes that fit T, and each step of k lowers the two lowest bytes by
    // one. With k = 1 an 8-bit type gets 0xA4, a 16-bit type 0xA4A4 and a 32-bit type 0xA5A5A4A4,
    // so different small k give different values at any width.
    return static_cast<T>(0xA5A5A5A5A5A5A5A5ull - static_cast<unsigned>(k) * 0x0101);
  }
}

// Compares the representation rather than the value, so a changed bit counts even where operator==
// would call two floating-point values equal, as with 0.0 and -0.0. T must have no padding bytes.
template <typename T>
bool sameBytes(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// One row of expectations: the argument given to an export, and the offset and flag the fake
// service must then have recorded. For example, 0x80000010 has bit 31 set above 0x10, which gives
// offset 16 and flag true.
struct Split {
  uint32_t argument;
  uint32_t offset;
  bool flag;
};

// A plain register argument: bits 0-30 are the offset, bit 31 the flag.
const Split kSplits[] = {
    {16, 16, false},
    {0x80000010u, 16, true},
    {0, 0, false},
    {0x7FFFFFFFu, 0x7FFFFFFFu, false},
    {0xFFFFFFFFu, 0x7FFFFFFFu, true},
};

// The fixture is instantiated once per register struct. Its base is not dependent on F but the
// fixture is, so the test bodies have to reach inherited members and op through this->.
template <typename F>
class RegisterTest : public FakeServicesTest {
 protected:
  using T = typename F::T;
  // Builds the operation name under which the fake scripts and records a call: "read" with the U32
  // struct gives "readU32". Scripting and lookup must use the same string.
  static std::string op(const char* family) { return std::string(family) + F::kName; }
};
TYPED_TEST_SUITE(RegisterTest, RegisterFamilies, FamilyNames);

TYPED_TEST(RegisterTest, PointersAreTestedFirstAndNothingRunsBeforeASession) {
  using F = TypeParam;
  using T = typename F::T;
  // Built by hand with no session opened, so a call that gets as far as looking up the handle has
  // to fail with kStatusInvalidSession.
  const KavrelSession anyHandle = FakeServices::makeHandle(0, 1);
  T value = sample<T>(1);
  T array[2] = {sample<T>(1), sample<T>(2)};

  // This handle is invalid as well, so getting kStatusInvalidParameter shows that the pointer is
  // tested before the session. The single write takes its value directly and has no pointer to
  // test.
  EXPECT_STATUS(kStatusInvalidParameter, F::read(anyHandle, 0, nullptr));
  EXPECT_STATUS(kStatusInvalidParameter, F::readArray(anyHandle, 0, nullptr, 2));
  EXPECT_STATUS(kStatusInvalidParameter, F::writeArray(anyHandle, 0, nullptr, 2));
  EXPECT_STATUS(kStatusInvalidSession, F::read(anyHandle, 0, &value));
  EXPECT_STATUS(kStatusInvalidSession, F::write(anyHandle, 0, value));
  EXPECT_STATUS(kStatusInvalidSession, F::readArray(anyHandle, 0, array, 2));
  EXPECT_STATUS(kStatusInvalidSession, F::writeArray(anyHandle, 0, array, 2));
  // The refused calls must leave the caller's variables alone, both the single output and the
  // array.
  EXPECT_TRUE(sameBytes(value, sample<T>(1)));
  EXPECT_TRUE(sameBytes(array[0], sample<T>(1)));
  EXPECT_TRUE(sameBytes(array[1], sample<T>(2)));
  // Register exports do not start the library on demand. The resource-name exports differ here,
  // since their first valid call initialises it.
  EXPECT_TRUE(fakes().calls().empty()) << "the library initialised itself:\n"
                                       << fakes().describeCalls();

  // With an open session a NULL pointer still never reaches the service.
  const OpenedSession s = this->openSession();
  EXPECT_STATUS(kStatusInvalidParameter, F::read(s.handle, 0, nullptr));
  EXPECT_STATUS(kStatusInvalidParameter, F::readArray(s.handle, 0, nullptr, 2));
  EXPECT_STATUS(kStatusInvalidParameter, F::writeArray(s.handle, 0, nullptr, 2));
  EXPECT_EQ(0u, s.fake->count(this->op("read")) + s.fake->count(this->op("readArray")) +
                    s.fake->count(this->op("writeArray")));
}

// A plain handle, and a resource-flagged one whose session has no resources,
// split the argument the same way.
TYPED_TEST(RegisterTest, PlainArgumentsSplitIntoOffsetAndFlag) {
  using F = TypeParam;
  using T = typename F::T;
  // The second argument adds bits to the handle the fake hands out. 0x4000 is the resource flag,
  // so the two sessions differ in that bit and neither has been given resources.
  const OpenedSession plain = this->openSession(3, 0);
  const OpenedSession flagged = this->openSession(3, 0x4000);
  // Without this check, a fake that dropped the flag would make the second pass of the loop repeat
  // the plain case unnoticed.
  ASSERT_NE(0u, flagged.handle & 0x4000u);

  for (const OpenedSession* s : {&plain, &flagged}) {
    for (const Split& split : kSplits) {
      SCOPED_TRACE(::testing::Message()
                   << "handle 0x" << std::hex << s->handle << " argument 0x" << split.argument);
      T value{};
      s->fake->script(this->op("read"), Reply().returns(sample<T>()));
      ASSERT_STATUS(kStatusSuccess, F::read(s->handle, split.argument, &value));
      EXPECT_TRUE(sameBytes(sample<T>(), value));
      RecordedCall c = s->fake->lastCall(this->op("read"));
      EXPECT_EQ(split.offset, c.u("offset"));
      EXPECT_EQ(split.flag, c.b("flag"));

      ASSERT_STATUS(kStatusSuccess, F::write(s->handle, split.argument, sample<T>(3)));
      c = s->fake->lastCall(this->op("write"));
      EXPECT_EQ(split.offset, c.u("offset"));
      EXPECT_EQ(split.flag, c.b("flag"));
      // The size has to be asserted before element 0 is read, because an ASSERT leaves the test
      // while an EXPECT would go on to index an empty vector.
      ASSERT_EQ(1u, c.dataAs<T>().size());
      EXPECT_TRUE(sameBytes(sample<T>(3), c.dataAs<T>()[0]));

      // Three different values, so that elements swapped, repeated or left out in either direction
      // show up.
      const std::vector<T> given = {sample<T>(4), sample<T>(5), sample<T>(6)};
      T array[3] = {};
      s->fake->script(this->op("readArray"), Reply().fill(given));
      ASSERT_STATUS(kStatusSuccess, F::readArray(s->handle, split.argument, array, 3));
      for (size_t k = 0; k < 3; ++k) EXPECT_TRUE(sameBytes(given[k], array[k])) << k;
      c = s->fake->lastCall(this->op("readArray"));
      EXPECT_EQ(split.offset, c.u("offset"));
      EXPECT_EQ(split.flag, c.b("flag"));
      EXPECT_EQ(3u, c.u("count"));
      // The service must receive the caller's own array, not a temporary buffer that is copied
      // back afterwards.
      EXPECT_EQ(static_cast<const void*>(array), c.p("array"));

      ASSERT_STATUS(kStatusSuccess, F::writeArray(s->handle, split.argument, given.data(), 3));
      c = s->fake->lastCall(this->op("writeArray"));
      EXPECT_EQ(split.offset, c.u("offset"));
      EXPECT_EQ(split.flag, c.b("flag"));
      EXPECT_EQ(3u, c.u("count"));
      const std::vector<T> written = c.dataAs<T>();
      ASSERT_EQ(3u, written.size());
      for (size_t k = 0; k < 3; ++k) EXPECT_TRUE(sameBytes(given[k], written[k])) << k;
    }
  }
}

TYPED_TEST(RegisterTest, ResourceFlaggedHandleTranslatesThroughItsList) {
  using F = TypeParam;
  using T = typename F::T;
  const OpenedSession s = this->openSession(3, 0x4000);
  // The first names of the process get the indices 0 and 1.
  const char* names[] = {"rio:reg:alpha", "rio:reg:beta"};
  const uint32_t values[] = {0x24, 0x30};
  const int32_t flags[] = {1, 0};
  // The three arrays run in parallel: entry 0 ties "rio:reg:alpha" to offset 0x24 with the flag
  // set, entry 1 ties "rio:reg:beta" to 0x30 without it. From here on the handle's register
  // argument is a resource index.
  ASSERT_STATUS(kStatusSuccess, KavrelDll_AddResources(s.handle, names, values, flags, 2));

  struct Case {
    uint32_t index;
    uint32_t offset;
    bool flag;
  } cases[] = {{0, 0x24, true}, {1, 0x30, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "resource index " << k.index);
    T value{};
    s.fake->script(this->op("read"), Reply().returns(sample<T>()));
    ASSERT_STATUS(kStatusSuccess, F::read(s.handle, k.index, &value));
    EXPECT_TRUE(sameBytes(sample<T>(), value));
    EXPECT_EQ(k.offset, s.fake->lastCall(this->op("read")).u("offset"));
    EXPECT_EQ(k.flag, s.fake->lastCall(this->op("read")).b("flag"));

    ASSERT_STATUS(kStatusSuccess, F::write(s.handle, k.index, sample<T>(1)));
    EXPECT_EQ(k.offset, s.fake->lastCall(this->op("write")).u("offset"));
    EXPECT_EQ(k.flag, s.fake->lastCall(this->op("write")).b("flag"));

    T array[2] = {};
    ASSERT_STATUS(kStatusSuccess, F::readArray(s.handle, k.index, array, 2));
    EXPECT_EQ(k.offset, s.fake->lastCall(this->op("readArray")).u("offset"));
    EXPECT_EQ(k.flag, s.fake->lastCall(this->op("readArray")).b("flag"));

    ASSERT_STATUS(kStatusSuccess, F::writeArray(s.handle, k.index, array, 2));
    EXPECT_EQ(k.offset, s.fake->lastCall(this->op("writeArray")).u("offset"));
    EXPECT_EQ(k.flag, s.fake->lastCall(this->op("writeArray")).b("flag"));
  }

  // On a resource-flagged handle bit 31 is part of the index, not a flag: this
  // index names nothing, and no operation is called.
  T value = sample<T>(2);
  T array[2] = {sample<T>(3), sample<T>(4)};
  const size_t before = s.fake->calls().size();
  // If bit 31 were stripped as a flag, this argument would become index 0, which is in the list,
  // and the read would succeed at offset 0x24. The array read below does the same with index 1.
  EXPECT_STATUS(kStatusInternalError, F::read(s.handle, 0x80000000u, &value));
  EXPECT_STATUS(kStatusInternalError, F::write(s.handle, 0x80000000u, value));
  EXPECT_STATUS(kStatusInternalError, F::readArray(s.handle, 0x80000001u, array, 2));
  // Index 2 is the first one past the two registered names, so it fails even without bit 31.
  EXPECT_STATUS(kStatusInternalError, F::writeArray(s.handle, 2, array, 2));
  EXPECT_EQ(before, s.fake->calls().size()) << fakes().describeCalls();
  EXPECT_TRUE(sameBytes(sample<T>(2), value));
  EXPECT_TRUE(sameBytes(sample<T>(3), array[0]));
}

TYPED_TEST(RegisterTest, FailuresReturnTheServiceCodeAndWarningsAreSuccess) {
  using F = TypeParam;
  using T = typename F::T;
  const OpenedSession s = this->openSession();
  const int32_t failure = -61024;

  T value = sample<T>(1);
  // The reply carries both an error and a value, so an export that copied the value out before
  // looking at the status would be caught.
  s.fake->script(this->op("read"), Reply().status(failure).returns(sample<T>(2)));
  EXPECT_STATUS(failure, F::read(s.handle, 8, &value));
  EXPECT_TRUE(sameBytes(sample<T>(1), value)) << "a failed read wrote its output";

  s.fake->script(this->op("write"), Reply().status(failure));
  EXPECT_STATUS(failure, F::write(s.handle, 8, value));

  // What the service left in the array after a failed read stays there.
  const std::vector<T> partial = {sample<T>(7)};
  // The scripted fill has one element for an array of two, so the first must change and the second
  // must keep its old value. This differs from the single read, which leaves its output alone on
  // failure.
  T array[2] = {sample<T>(1), sample<T>(1)};
  s.fake->script(this->op("readArray"), Reply().status(failure).fill(partial));
  EXPECT_STATUS(failure, F::readArray(s.handle, 8, array, 2));
  EXPECT_TRUE(sameBytes(sample<T>(7), array[0]));
  EXPECT_TRUE(sameBytes(sample<T>(1), array[1]));

  s.fake->script(this->op("writeArray"), Reply().status(failure));
  EXPECT_STATUS(failure, F::writeArray(s.handle, 8, array, 2));

  // A warning from the operation is dropped, and the read value is delivered.
  s.fake->script(this->op("read"), Reply().status(61500).returns(sample<T>(3)));
  EXPECT_STATUS(kStatusSuccess, F::read(s.handle, 8, &value));
  EXPECT_TRUE(sameBytes(sample<T>(3), value));
  s.fake->script(this->op("write"), Reply().status(61500));
  EXPECT_STATUS(kStatusSuccess, F::write(s.handle, 8, value));
}

// A count of zero is not short-circuited in the library: the call is passed on with count 0 and
// succeeds, and the array keeps its content.
TYPED_TEST(RegisterTest, EmptyArraysStillReachTheService) {
  using F = TypeParam;
  using T = typename F::T;
  const OpenedSession s = this->openSession();
  T array[1] = {sample<T>()};
  EXPECT_STATUS(kStatusSuccess, F::readArray(s.handle, 4, array, 0));
  EXPECT_STATUS(kStatusSuccess, F::writeArray(s.handle, 4, array, 0));
  ASSERT_EQ(1u, s.fake->count(this->op("readArray")));
  ASSERT_EQ(1u, s.fake->count(this->op("writeArray")));
  EXPECT_EQ(0u, s.fake->lastCall(this->op("readArray")).u("count"));
  EXPECT_EQ(0u, s.fake->lastCall(this->op("writeArray")).u("count"));
  EXPECT_TRUE(sameBytes(sample<T>(), array[0]));
}

TYPED_TEST(RegisterTest, ClosedHandleIsRefused) {
  using F = TypeParam;
  using T = typename F::T;
  const OpenedSession s = this->openSession();
  ASSERT_STATUS(kStatusSuccess, KavrelDll_Close(s.handle, 0));
  T value = sample<T>(1);
  T array[1] = {sample<T>(1)};
  EXPECT_STATUS(kStatusInvalidSession, F::read(s.handle, 0, &value));
  EXPECT_STATUS(kStatusInvalidSession, F::write(s.handle, 0, value));
  EXPECT_STATUS(kStatusInvalidSession, F::readArray(s.handle, 0, array, 1));
  EXPECT_STATUS(kStatusInvalidSession, F::writeArray(s.handle, 0, array, 1));
  EXPECT_TRUE(sameBytes(sample<T>(1), value));
  // The fake session can still be queried through s after the close. The counts are unsigned, so a
  // zero sum means that none of the four operations reached it.
  EXPECT_EQ(0u, s.fake->count(this->op("read")) + s.fake->count(this->op("write")) +
                    s.fake->count(this->op("readArray")) + s.fake->count(this->op("writeArray")));
}

}  // namespace
}  // namespace kavrel_test
