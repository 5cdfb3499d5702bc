// FIFO configuration and control: the actual depth, the property exports' type
// codes, sizes and value passing, the interface version properties and commit
// need, and the FIFO argument on plain and resource-flagged handles.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

#include "kavrel/kavrel.h"
#include "tests/support/fake_services_fixture.h"
#include "tests/support/stale_handle.h"

namespace kavrel_test {
namespace {

using FifoControlTest = FakeServicesTest;

// Differs from 0 and from the depths scripted below, so a value left alone, cleared or delivered
// can each be recognised.
constexpr size_t kUntouchedDepth = 0xA5A5;

// The depth asked for and the depth obtained are separate values. The service may choose another
// one, as with 1000 requested and 4096 granted, and the caller must receive the service's figure.
TEST_F(FifoControlTest, ConfigureStoresTheDepthTheServiceChose) {
  const OpenedSession s = openSession(0);
  size_t actual = kUntouchedDepth;
  s.fake->script("configureFifo", Reply().actualDepth(4096));
  ASSERT_STATUS(kStatusSuccess, KavrelDll_ConfigureFifo2(s.handle, 0x80000004u, 1000, &actual));
  EXPECT_EQ(4096u, actual);
  RecordedCall call = s.fake->lastCall("configureFifo");
  EXPECT_EQ(0x80000004u, call.u("fifo"));
  EXPECT_EQ(1000u, call.u("depth"));
  EXPECT_FALSE(call.isNull("actualDepth")) << "the service always gets a depth to fill";

  // A failure leaves 0, whatever the service wrote.
  actual = kUntouchedDepth;
  s.fake->script("configureFifo", Reply().status(-61024).actualDepth(4096));
  EXPECT_STATUS(-61024, KavrelDll_ConfigureFifo2(s.handle, 4, 1000, &actual));
  EXPECT_EQ(0u, actual);

  // A warning is dropped and the depth delivered.
  s.fake->script("configureFifo", Reply().status(61500).actualDepth(8));
  EXPECT_STATUS(kStatusSuccess, KavrelDll_ConfigureFifo2(s.handle, 4, 7, &actual));
  EXPECT_EQ(8u, actual);

  // No output: the service still gets a depth of the library's own.
  s.fake->script("configureFifo", Reply().actualDepth(8));
  EXPECT_STATUS(kStatusSuccess, KavrelDll_ConfigureFifo2(s.handle, 4, 7, nullptr));
  EXPECT_FALSE(s.fake->lastCall("configureFifo").isNull("actualDepth"));
  // Clearing the output on failure must be skipped when there is none: this call has to return the
  // service code without storing 0 through the null pointer.
  s.fake->script("configureFifo", Reply().status(-61024).actualDepth(8));
  EXPECT_STATUS(-61024, KavrelDll_ConfigureFifo2(s.handle, 4, 7, nullptr));

  // A stale handle fails before the service but still clears the depth, because a session table
  // exists by now. The next test shows the opposite case, where there is no table and the output
  // stays as it was.
  actual = kUntouchedDepth;
  const KavrelSession stale = staleHandleOf(s.handle);
  EXPECT_STATUS(kStatusInvalidSession, KavrelDll_ConfigureFifo2(stale, 4, 7, &actual));
  EXPECT_EQ(0u, actual);
}

// Holds the two exports to the same behaviour by comparing their results with each other. The
// exact codes are pinned by the other tests, so only a difference between the exports fails here.
TEST_F(FifoControlTest, ConfigureIsConfigure2WithoutAnOutput) {
  size_t actual = kUntouchedDepth;
  EXPECT_STATUS(kStatusInvalidSession, KavrelDll_ConfigureFifo(0x10001, 1, 2));
  EXPECT_STATUS(kStatusInvalidSession, KavrelDll_ConfigureFifo2(0x10001, 1, 2, &actual));
  EXPECT_EQ(kUntouchedDepth, actual) << "no session table: nothing is written";

  const OpenedSession s = openSession(0);
  // Success, a warning, an error and an exception take different paths through the status
  // handling, so each is tried. The reply is scripted again before the second export so that both
  // meet the same service behaviour.
  for (Reply reply :
       {Reply(), Reply().status(61500), Reply().status(-61024), Reply().throws(Throw::kBadAlloc)}) {
    s.fake->script("configureFifo", reply);
    const KavrelStatus one = KavrelDll_ConfigureFifo(s.handle, 0x80000009u, 33);
    const RecordedCall first = s.fake->lastCall("configureFifo");
    s.fake->script("configureFifo", reply);
    const KavrelStatus two = KavrelDll_ConfigureFifo2(s.handle, 0x80000009u, 33, nullptr);
    const RecordedCall second = s.fake->lastCall("configureFifo");
    EXPECT_STATUS(two, one);
    EXPECT_EQ(second.u("fifo"), first.u("fifo"));
    EXPECT_EQ(second.u("depth"), first.u("depth"));
  }
}

// The property value types of the public header, with the type code and size the
// service must be told.
struct PropertyType {
  // Matches a row to the PropertyFunctions entry of the same suffix, so the order of the table
  // does not matter.
  std::string suffix;
  // Written out by hand instead of taken from the header's macro list, whose own code argument
  // this test does not use. A changed code in the list therefore shows up as a mismatch.
  int32_t typeCode;
  // Bytes the service must be told; for Ptr it follows the platform's pointer width.
  size_t size;
};
const PropertyType kPropertyTypes[] = {
    {"I32", 3, 4}, {"U32", 1, 4}, {"I64", 4, 8}, {"U64", 2, 8}, {"Ptr", 0, sizeof(void*)},
};

// A value whose every byte differs, so that a truncated or widened copy shows.
template <typename T>
T propertySample() {
  // For a 4-byte type the cast keeps the low half, 0x44332211, whose bytes still all differ. The
  // mask matters where pointers have 32 bits: it cuts the constant to a value that fits, which the
  // braces require because they reject narrowing.
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<T>(uintptr_t{0x8877665544332211ull & UINTPTR_MAX});
  } else {
    return static_cast<T>(0x8877665544332211ull);
  }
}

// Hides the value type behind void pointers, so that one loop can drive the exports of all
// property types. Callers must pass buffers of at least valueSize bytes.
struct PropertyFunctions {
  std::string suffix;
  // Taken from the type in the public header, so comparing it with PropertyType::size checks the
  // header against the hand-written table.
  size_t valueSize;
  // Gets into, and sets from, a value of valueSize bytes.
  KavrelStatus (*get)(KavrelSession, uint32_t fifo, uint32_t property, void* value);
  KavrelStatus (*set)(KavrelSession, uint32_t fifo, uint32_t property, const void* value);
  // The sample value as it lies in memory, so for U32 on a little-endian machine the bytes are 11
  // 22 33 44 in hexadecimal. Comparing bytes avoids any dependence on the value type.
  std::vector<uint8_t> sample;
};

// Builds one entry for each type in the public header's list, so a type added there joins every
// loop over this vector. PropertiesCarryTheirTypeCodeAndSize then fails until kPropertyTypes has a
// matching row.
std::vector<PropertyFunctions> propertyFunctions() {
  std::vector<PropertyFunctions> all;
// The lambdas capture nothing, which is what lets them convert to plain function pointers. The
// getter passes the caller's buffer on unchanged so that its address can be checked at the
// service, while the setter must first load a typed value, because its export takes the value
// itself.
#define KAVREL_TEST_PROPERTY_FUNCTIONS_(Suffix, CType, code)                               \
  {                                                                                        \
    const CType v = propertySample<CType>();                                               \
    std::vector<uint8_t> bytes(sizeof v);                                                  \
    std::memcpy(bytes.data(), &v, sizeof v);                                               \
    all.push_back({#Suffix, sizeof(CType),                                                 \
                   [](KavrelSession s, uint32_t f, uint32_t p, void* value) {              \
                     return KavrelDll_GetFifoProperty##Suffix(s, f, p,                     \
                                                              static_cast<CType*>(value)); \
                   },                                                                      \
                   [](KavrelSession s, uint32_t f, uint32_t p, const void* value) {        \
                     CType v;                                                              \
                     std::memcpy(&v, value, sizeof v);                                     \
                     return KavrelDll_SetFifoProperty##Suffix(s, f, p, v);                 \
                   },                                                                      \
                   bytes});                                                                \
  }
  KAVREL_FOR_EACH_FIFO_PROPERTY_TYPE(KAVREL_TEST_PROPERTY_FUNCTIONS_)
#undef KAVREL_TEST_PROPERTY_FUNCTIONS_
  return all;
}

// Runs on interface version 1, the lowest that has the property operations. For each type it
// follows a get and a set to the service and checks the code, size, address and bytes that arrive
// there.
TEST_F(FifoControlTest, PropertiesCarryTheirTypeCodeAndSize) {
  const std::vector<PropertyFunctions> functions = propertyFunctions();
  // Equal counts, together with the lookup of each row below, mean that neither the table nor the
  // header's list has an entry the other lacks.
  ASSERT_EQ(std::size(kPropertyTypes), functions.size());
  const OpenedSession s = openSession(1);
  for (const PropertyType& type : kPropertyTypes) {
    SCOPED_TRACE("FIFO property " + type.suffix);
    const PropertyFunctions* fn = nullptr;
    for (const PropertyFunctions& candidate : functions) {
      if (candidate.suffix == type.suffix) fn = &candidate;
    }
    ASSERT_NE(nullptr, fn);
    ASSERT_EQ(type.size, fn->valueSize);

    // Get: the caller's own variable goes to the service, which fills it.
    std::vector<uint8_t> value(type.size, 0);
    s.fake->script("getFifoProperty", Reply().fillBytes(fn->sample.data(), fn->sample.size()));
    ASSERT_STATUS(kStatusSuccess, fn->get(s.handle, 0x80000002u, 0x1234, value.data()));
    RecordedCall call = s.fake->lastCall("getFifoProperty");
    EXPECT_EQ(0x80000002u, call.u("fifo"));
    EXPECT_EQ(0x1234u, call.u("property"));
    EXPECT_EQ(type.typeCode, call.i("typeCode"));
    EXPECT_EQ(type.size, call.u("size"));
    EXPECT_EQ(static_cast<const void*>(value.data()), call.p("value"));
    EXPECT_EQ(fn->sample, value);

    // Set: the address of the library's copy of the value, never the value as a
    // pointer, and the bytes behind it are the value.
    ASSERT_STATUS(kStatusSuccess, fn->set(s.handle, 0x80000002u, 0x1235, fn->sample.data()));
    call = s.fake->lastCall("setFifoProperty");
    EXPECT_EQ(0x80000002u, call.u("fifo"));
    EXPECT_EQ(0x1235u, call.u("property"));
    EXPECT_EQ(type.typeCode, call.i("typeCode"));
    EXPECT_EQ(type.size, call.u("size"));
    EXPECT_NE(static_cast<const void*>(fn->sample.data()), call.p("value"));
    // Guards against passing the value where its address belongs. The mistake is easiest with Ptr,
    // where the value is already a pointer and would compile as the argument. The zeroed 8 bytes
    // let a 4-byte sample be compared as well.
    uint64_t asNumber = 0;
    std::memcpy(&asNumber, fn->sample.data(), type.size);
    EXPECT_NE(asNumber, reinterpret_cast<uintptr_t>(call.p("value")));
    // Compares the bytes recorded by the fake and does not read through the recorded pointer,
    // since the library's copy need not outlive the call.
    EXPECT_EQ(fn->sample, call.data);
  }
}

// A failed get must leave the caller's variable as it was, unlike the depth of ConfigureFifo2,
// which is cleared. Sets return the service's error too, and a warning counts as success.
TEST_F(FifoControlTest, PropertyFailuresReturnTheServiceCodeAndWriteNothing) {
  const std::vector<PropertyFunctions> functions = propertyFunctions();
  const OpenedSession s = openSession(3);
  for (const PropertyFunctions& fn : functions) {
    SCOPED_TRACE("FIFO property " + fn.suffix);
    std::vector<uint8_t> value(fn.valueSize, 0x5A);
    const std::vector<uint8_t> before = value;
    EXPECT_STATUS(kStatusInvalidParameter, fn.get(s.handle, 1, 2, nullptr));
    s.fake->script("getFifoProperty", Reply().status(-61024));
    EXPECT_STATUS(-61024, fn.get(s.handle, 1, 2, value.data()));
    EXPECT_EQ(before, value);
    s.fake->script("setFifoProperty", Reply().status(-61024));
    EXPECT_STATUS(-61024, fn.set(s.handle, 1, 2, value.data()));
    s.fake->script("setFifoProperty", Reply().status(61500));
    EXPECT_STATUS(kStatusSuccess, fn.set(s.handle, 1, 2, value.data()));
  }
  // Each type made two gets, one with a null pointer and one scripted to fail. Only the second may
  // reach the service, so five types give a count of 5, not 10.
  EXPECT_EQ(functions.size(), s.fake->count("getFifoProperty"));
}

// No session is open, so the two status codes reveal the order of the checks: a null pointer is
// reported before the handle is looked up. The set exports take a value and have no pointer to
// test, so they go straight to the session error.
TEST_F(FifoControlTest, GetPropertyTestsItsPointerBeforeTheSessionTable) {
  for (const PropertyFunctions& fn : propertyFunctions()) {
    SCOPED_TRACE("FIFO property " + fn.suffix);
    std::vector<uint8_t> value(fn.valueSize, 0x5A);
    EXPECT_STATUS(kStatusInvalidParameter, fn.get(0x10001, 1, 2, nullptr));
    EXPECT_STATUS(kStatusInvalidSession, fn.get(0x10001, 1, 2, value.data()));
    EXPECT_STATUS(kStatusInvalidSession, fn.set(0x10001, 1, 2, value.data()));
  }
  EXPECT_TRUE(fakes().calls().empty()) << fakes().describeCalls();
}

// Every control export on one FIFO argument, with the service operation it calls
// and the interface version that operation needs.
struct ControlFunction {
  // Export name without its prefix, used only to label failures.
  std::string name;
  // Name under which the fake scripts, counts and records the call. Several exports can share one,
  // as ConfigureFifo and ConfigureFifo2 do.
  std::string op;
  // Lowest interface version on which the export succeeds; below it the call must be refused with
  // kStatusNotSupported.
  int32_t needsVersion;
  KavrelStatus (*invoke)(KavrelSession, uint32_t fifo);
};

// Five fixed entries plus a get and a set for each property type, which makes 15 with five types.
// The other arguments are fixed inside the lambdas, so callers vary only the handle and the FIFO.
std::vector<ControlFunction> controlFunctions() {
  std::vector<ControlFunction> all = {
      {"ConfigureFifo", "configureFifo", 0,
       [](KavrelSession s, uint32_t f) { return KavrelDll_ConfigureFifo(s, f, 16); }},
      {"ConfigureFifo2", "configureFifo", 0,
       [](KavrelSession s, uint32_t f) {
         size_t actual = 0;
         return KavrelDll_ConfigureFifo2(s, f, 16, &actual);
       }},
      {"StartFifo", "startFifo", 0,
       [](KavrelSession s, uint32_t f) { return KavrelDll_StartFifo(s, f); }},
      {"StopFifo", "stopFifo", 0,
       [](KavrelSession s, uint32_t f) { return KavrelDll_StopFifo(s, f); }},
      {"CommitFifoConfiguration", "commitFifoConfiguration", 1,
       [](KavrelSession s, uint32_t f) { return KavrelDll_CommitFifoConfiguration(s, f); }},
  };
// The empty braces give zero or a null pointer, so one body serves number and pointer types alike.
// Both operations are entered as needing version 1.
#define KAVREL_TEST_PROPERTY_CONTROLS_(Suffix, CType, code)                               \
  all.push_back(                                                                          \
      {"GetFifoProperty" #Suffix, "getFifoProperty", 1, [](KavrelSession s, uint32_t f) { \
         CType v{};                                                                       \
         return KavrelDll_GetFifoProperty##Suffix(s, f, 7, &v);                           \
       }});                                                                               \
  all.push_back(                                                                          \
      {"SetFifoProperty" #Suffix, "setFifoProperty", 1, [](KavrelSession s, uint32_t f) { \
         CType v{};                                                                       \
         return KavrelDll_SetFifoProperty##Suffix(s, f, 7, v);                            \
       }});
  KAVREL_FOR_EACH_FIFO_PROPERTY_TYPE(KAVREL_TEST_PROPERTY_CONTROLS_)
#undef KAVREL_TEST_PROPERTY_CONTROLS_
  return all;
}

// Runs each export on versions 0 to 3. On version 0 the configure, start and stop exports work
// while commit and the properties are refused; from version 1 on, all must succeed.
TEST_F(FifoControlTest, PropertiesAndCommitNeedInterfaceVersionOne) {
  for (int32_t version : {0, 1, 2, 3}) {
    const OpenedSession s = openSession(version);
    for (const ControlFunction& fn : controlFunctions()) {
      SCOPED_TRACE(::testing::Message() << fn.name << " on interface version " << version);
      // Taken anew for each export, because exports that share an operation add to the same count
      // within one session.
      const size_t before = s.fake->count(fn.op);
      const bool supported = version >= fn.needsVersion;
      EXPECT_STATUS(supported ? kStatusSuccess : kStatusNotSupported, fn.invoke(s.handle, 5));
      EXPECT_EQ(before + (supported ? 1 : 0), s.fake->count(fn.op));
    }
    EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(s.handle, 0));
  }
}

// Sends the same exports through three kinds of handle and checks which FIFO number the service
// receives: plain, resource-flagged without a list, and resource-flagged with one registered FIFO.
TEST_F(FifoControlTest, FifoArgumentIsTranslatedOnlyOnResourceFlaggedHandles) {
  const OpenedSession plain = openSession(1);
  const OpenedSession bare = openSession(1, 0x4000);  // no resource list
  const OpenedSession r = openSession(1, 0x4000);
  const char* names[] = {"rio:fifo:control"};
  const uint32_t values[] = {0x80000044u};
  const int32_t flags[] = {1};
  ASSERT_STATUS(kStatusSuccess, KavrelDll_AddResources(r.handle, names, values, flags, 1));
  int32_t index = -1;
  ASSERT_STATUS(kStatusSuccess, KavrelDll_GetResourceIndex(names[0], &index));

  // Pairs the number passed in with the one expected at the service. The last case also shows that
  // a value found in the list keeps its top bit: 0x80000044 arrives whole, although the handle
  // without a list reduces 0x80000003 to 3.
  struct Case {
    const OpenedSession* session;
    uint32_t argument;
    uint32_t fifo;
  } cases[] = {
      {&plain, 0x80000003u, 0x80000003u},  // the top bit is the caller's
      {&bare, 0x80000003u, 3},             // a list-less translation keeps 31 bits
      {&r, static_cast<uint32_t>(index), 0x80000044u},
  };
  for (const ControlFunction& fn : controlFunctions()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << fn.name << " handle 0x" << std::hex << c.session->handle
                                        << " argument 0x" << c.argument);
      ASSERT_STATUS(kStatusSuccess, fn.invoke(c.session->handle, c.argument));
      EXPECT_EQ(c.fifo, c.session->fake->lastCall(fn.op).u("fifo"));
    }
    // An index that names nothing never reaches the service.
    SCOPED_TRACE(fn.name);
    // The case loop has already recorded calls on this session, so the refusal of index 30 shows
    // as an unchanged count.
    const size_t before = r.fake->count(fn.op);
    EXPECT_STATUS(kStatusInternalError, fn.invoke(r.handle, 30));
    EXPECT_EQ(before, r.fake->count(fn.op));
  }
}

// Checks three service outcomes for each control export: an error code, a warning and an
// exception.
TEST_F(FifoControlTest, ControlCallsReturnTheServiceStatus) {
  const OpenedSession s = openSession(1);
  for (const ControlFunction& fn : controlFunctions()) {
    SCOPED_TRACE(fn.name);
    s.fake->script(fn.op, Reply().status(-61024));
    EXPECT_STATUS(-61024, fn.invoke(s.handle, 1));
    s.fake->script(fn.op, Reply().status(61500));
    EXPECT_STATUS(kStatusSuccess, fn.invoke(s.handle, 1));
    // The exception carries -61030, not the -61024 used above, so the returned status must come
    // from the exception itself and not from the earlier reply.
    s.fake->script(fn.op, Reply().throws(Throw::kError, -61030));
    EXPECT_STATUS(-61030, fn.invoke(s.handle, 1));
  }
}

}  // namespace
}  // namespace kavrel_test
