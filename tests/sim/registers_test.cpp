// Registers: values held per element type, arrays, and every mismatched access.
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>
#include <type_traits>

#include "sim_test_support.h"

namespace {

using namespace simtest;
using trevo::ElementType;

// The initial values of full.json's indicators, in the service order.
const double kIndicatorInitial[] = {1,
                                    200,
                                    60000,
                                    4000000000,
                                    18000000000000000000.0,
                                    -100,
                                    -30000,
                                    -2000000000,
                                    -9000000000000000000.0,
                                    1.5,
                                    -2.25};

// Picks one edge value per element type, so that a value narrowed or read with the wrong sign on
// its way would come back different: a signed 8-bit type gives -128, an unsigned one 255.
template <ElementType T, typename C>
C sample() {
  // Bool has to be tested before the numeric branches. Its C type is an unsigned byte, whose
  // maximum of 255 would be read back as 1. The floating value -1.25 is exact in float and double,
  // so plain equality holds.
  if constexpr (T == ElementType::Bool)
    return 1;
  else if constexpr (std::is_floating_point_v<C>)
    return static_cast<C>(-1.25);
  else if constexpr (std::is_signed_v<C>)
    return std::numeric_limits<C>::min();
  else
    return std::numeric_limits<C>::max();
}

// Gives each test its own running session. openSession returns an empty Session on failure, and
// the fatal assertion in SetUp then keeps the test body from running and dereferencing a null s_.
class SimRegisters : public ::testing::Test {
 protected:
  void SetUp() override {
    s_ = openSession();
    ASSERT_TRUE(s_);
  }

  // Runs one element type through its accepted accesses and its refusals, with the accessors
  // passed as member pointers so that one body serves all types. Accepted calls share st; each
  // expected refusal gets its own Status, because a record that holds an error turns later calls
  // into no-ops.
  template <ElementType T, typename C>
  void checkType(C (IFpgaSession::*read)(uint32_t, bool, CallStatus*),
                 void (IFpgaSession::*write)(uint32_t, C, bool, CallStatus*),
                 void (IFpgaSession::*readArray)(uint32_t, C*, size_t, bool, CallStatus*)) {
    IFpgaSession* s = s_.get();
    const char* name = trevo::elementTypeName(T);
    const C value = sample<T, C>();
    Status st;
    (s->*write)(controlAt(T), value, false, st);
    EXPECT_CODE(0, st.code()) << name;
    EXPECT_EQ(value, (s->*read)(controlAt(T), false, st)) << name;
    EXPECT_EQ(value, (s->*read)(controlAt(T), true, st))
        << name << ": the flag bit changes nothing";
    // Starts at zero, which no sample value equals, so the array read must really fill it.
    C one{};
    (s->*readArray)(controlAt(T), &one, 1, false, st);
    EXPECT_EQ(value, one) << name << ": a scalar is an array of one";
    EXPECT_CODE(0, st.code()) << name;

    // The table is indexed by the enum's value, so its order has to follow ElementType. Comparing
    // as double loses nothing: even 18000000000000000000 is exactly representable.
    const C initial = (s->*read)(indicatorAt(T), false, st);
    EXPECT_CODE(0, st.code()) << name;
    EXPECT_EQ(kIndicatorInitial[static_cast<size_t>(T)], static_cast<double>(initial)) << name;

    // The refused write must also leave the indicator alone, hence the second read against
    // initial.
    Status toIndicator;
    (s->*write)(indicatorAt(T), value, false, toIndicator);
    EXPECT_CODE(kSimStatusWriteToIndicator, toIndicator.code()) << name;
    EXPECT_EQ(initial, (s->*read)(indicatorAt(T), false, st)) << name;

    // Controls stand 0x10 apart, so adding 4 lands between two of them: 0x104 for the type with
    // value 0, whose neighbour begins at 0x110.
    Status unknown;
    (s->*read)(controlAt(T) + 4, false, unknown);
    EXPECT_CODE(kSimStatusUnknownRegister, unknown.code()) << name;
    C two[2];
    Status length;
    (s->*readArray)(controlAt(T), two, 2, false, length);
    EXPECT_CODE(kSimStatusRegisterLengthMismatch, length.code()) << name;
    // A neighbouring type's register at its own offset refuses this type.
    const ElementType other =
        static_cast<ElementType>((static_cast<size_t>(T) + 1) % trevo::kElementTypeCount);
    // The modulo lets the last type borrow the first one's register. That offset does exist, so
    // the refusal must name the type and not an unknown register.
    Status type;
    (s->*read)(controlAt(other), false, type);
    EXPECT_CODE(kSimStatusRegisterTypeMismatch, type.code()) << name;
    EXPECT_CODE(0, st.code());
  }

  Session s_;
};

TEST_F(SimRegisters, EveryElementTypeHoldsItsValuesAndRefusesMismatches) {
// Pastes the type name onto read, write and readArray to form the three member pointers. The
// semicolon is part of the macro because the list macro puts the expansions one after another.
#define SIMTEST_CHECK_TYPE_(Name, CType)                                                     \
  checkType<ElementType::Name, CType>(&IFpgaSession::read##Name, &IFpgaSession::write##Name, \
                                      &IFpgaSession::readArray##Name);
  KAVREL_FOR_EACH_ELEMENT_TYPE(SIMTEST_CHECK_TYPE_)
#undef SIMTEST_CHECK_TYPE_
}

// Any nonzero byte is stored as 1. Writing 0 in between makes sure that the final 1 comes from the
// array write and is not left over from the 7.
TEST_F(SimRegisters, BoolHoldsZeroOrOne) {
  Status st;
  s_->writeBool(controlAt(ElementType::Bool), 7, false, st);
  EXPECT_EQ(1, s_->readBool(controlAt(ElementType::Bool), false, st));
  s_->writeBool(controlAt(ElementType::Bool), 0, false, st);
  EXPECT_EQ(0, s_->readBool(controlAt(ElementType::Bool), false, st));
  // The lowest bit of 0x80 is clear, so an implementation that merely masked with 1 would store 0
  // here.
  const uint8_t many[1] = {0x80};
  s_->writeArrayBool(controlAt(ElementType::Bool), many, 1, false, st);
  EXPECT_EQ(1, s_->readBool(controlAt(ElementType::Bool), false, st));
  EXPECT_CODE(0, st.code());
}

// kGains is a control of four I16 elements and kCoefficients an indicator of three doubles. After
// one good round trip, every mismatched access must be refused and leave the gains as written.
TEST_F(SimRegisters, ArraysMatchTheirLength) {
  Status st;
  const int16_t gains[4] = {-1, 2, -3, 32767};
  s_->writeArrayI16(kGains, gains, 4, false, st);
  int16_t back[4] = {};
  s_->readArrayI16(kGains, back, 4, false, st);
  ASSERT_CODE(0, st.code());
  EXPECT_EQ(0, std::memcmp(gains, back, sizeof gains));

  double coefficients[3] = {};
  s_->readArrayDbl(kCoefficients, coefficients, 3, false, st);
  ASSERT_CODE(0, st.code());
  EXPECT_EQ(0.5, coefficients[0]);
  EXPECT_EQ(-1.0, coefficients[1]);
  EXPECT_EQ(2.5, coefficients[2]);

  // The lambdas capture the local arrays by reference and run inside this scope. The "long array"
  // case asks for 5 elements with room for 4 in back, so it relies on the length being checked
  // before anything is copied.
  struct Case {
    const char* what;
    std::function<void(CallStatus*)> call;
    int32_t code;
  } cases[] = {
      {"short array", [&](CallStatus* c) { s_->writeArrayI16(kGains, gains, 3, false, c); },
       kSimStatusRegisterLengthMismatch},
      {"long array", [&](CallStatus* c) { s_->readArrayI16(kGains, back, 5, false, c); },
       kSimStatusRegisterLengthMismatch},
      {"no elements", [&](CallStatus* c) { s_->readArrayI16(kGains, back, 0, false, c); },
       kSimStatusRegisterLengthMismatch},
      {"scalar read of an array", [&](CallStatus* c) { s_->readI16(kGains, false, c); },
       kSimStatusRegisterLengthMismatch},
      {"scalar write of an array", [&](CallStatus* c) { s_->writeI16(kGains, 1, false, c); },
       kSimStatusRegisterLengthMismatch},
      {"array of the wrong type",
       [&](CallStatus* c) {
         // Four elements match the register's length, which leaves the type as the only mismatch.
         uint16_t u[4];
         s_->readArrayU16(kGains, u, 4, false, c);
       },
       kSimStatusRegisterTypeMismatch},
      {"NULL array", [&](CallStatus* c) { s_->writeArrayI16(kGains, nullptr, 4, false, c); },
       kSimStatusInvalidArgument},
      {"writing an indicator array",
       [&](CallStatus* c) { s_->writeArrayDbl(kCoefficients, coefficients, 3, false, c); },
       kSimStatusWriteToIndicator},
  };
  for (const Case& c : cases) {
    // A fresh status per case; with a shared one, the first refusal would make the following calls
    // do nothing.
    Status cs;
    c.call(cs);
    EXPECT_CODE(c.code, cs.code()) << c.what;
  }
  // st still holds 0, since the cases used their own records, so this read is really carried out.
  s_->readArrayI16(kGains, back, 4, false, st);
  EXPECT_EQ(0, std::memcmp(gains, back, sizeof gains)) << "failed writes changed nothing";
}

// A read returns the count and then advances it, but only while the image runs.
TEST_F(SimRegisters, CounterCountsReadsWhileRunning) {
  Status st;
  EXPECT_EQ(0u, s_->readU32(kCount, false, st));
  EXPECT_EQ(1u, s_->readU32(kCount, false, st));
  EXPECT_EQ(2u, s_->readU32(kCount, false, st));
  s_->abort(st);
  // The third read returned 2 and left 3 behind; the abort freezes that value and does not clear
  // it.
  EXPECT_EQ(3u, s_->readU32(kCount, false, st));
  EXPECT_EQ(3u, s_->readU32(kCount, false, st)) << "an aborted image counts nothing";
  s_->reset(st);
  EXPECT_EQ(0u, s_->readU32(kCount, false, st)) << "reset restores the initial value";
  EXPECT_CODE(0, st.code());
}

// One thread keeps replacing the whole array, alternating all twos and all ones, so a read with
// unequal elements mixes two writes. Reads before the first write count too, which means the
// register's initial elements must be equal.
TEST_F(SimRegisters, ReadersNeverSeeHalfAnArrayWrite) {
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread writer([&] {
    const int16_t ones[4] = {1, 1, 1, 1}, twos[4] = {2, 2, 2, 2};
    for (int i = 0; !stop; ++i) {
      Status st;
      s_->writeArrayI16(kGains, i % 2 ? ones : twos, 4, false, st);
    }
  });
  for (int i = 0; i < 20000; ++i) {
    int16_t v[4];
    Status st;
    s_->readArrayI16(kGains, v, 4, false, st);
    if (v[0] != v[1] || v[1] != v[2] || v[2] != v[3]) ++torn;
  }
  // Must precede the join, as the writer loops until it sees stop.
  stop = true;
  writer.join();
  EXPECT_EQ(0, torn.load());
}

// Covers two ways an access does nothing: the session has no bitfile open, or the caller's record
// already holds an error.
TEST(SimRegisterAccess, NeedsAnOpenBitfileAndSkipsAfterAnEarlierError) {
  Session s = object();
  Status st;
  s->readU32(kCount, false, st);
  EXPECT_CODE(kSimStatusNotOpen, st.code());

  Session open = openSession();
  ASSERT_TRUE(open);
  Status held;
  held.record.code = -1;
  open->writeU32(controlAt(ElementType::U32), 5, false, held);
  EXPECT_EQ(-1, held.code()) << "a record holding an error keeps it";
  Status fresh;
  // Had the skipped write gone through, this would read 5; 0 is the control's untouched initial
  // value.
  EXPECT_EQ(0u, open->readU32(controlAt(ElementType::U32), false, fresh))
      << "the operation did nothing";
}

}  // namespace
