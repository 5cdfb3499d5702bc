// The FIFO transfer exports, typed and Composite, read, write and both acquires:
// what reaches the service, the timeout taken from its out flag, what failures
// leave in the caller's counts and region pointer, the FIFO translation of
// resource-flagged handles, and the interface version Composite needs.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "kavrel/kavrel.h"
#include "tests/support/fake_services_fixture.h"
#include "tests/support/stale_handle.h"

namespace kavrel_test {
namespace {

enum class Kind { kRead, kWrite, kAcquireRead, kAcquireWrite };

bool isAcquire(Kind k) {
  return k == Kind::kAcquireRead || k == Kind::kAcquireWrite;
}

// What a test hands to one transfer export. Read and write use data; acquires use
// elements and acquired. The invoker reports the region-pointer variable it
// passed, for the comparison with what the service got.
struct Transfer {
  void* data = nullptr;
  void** elements = nullptr;
  size_t number = 0;
  uint32_t timeout = 0;
  size_t* acquired = nullptr;
  size_t* remaining = nullptr;
  const void* passedElements = nullptr;
};

// The element size the Composite members are called with.
constexpr uint32_t kCompositeSize = 12;

struct FifoFunction {
  std::string name;  // the export's name without KavrelDll_
  std::string op;    // the service operation it calls
  Kind kind;
  bool composite;
  size_t elementSize;
  KavrelStatus (*invoke)(KavrelSession, uint32_t, Transfer&);
};

// Test names and failure messages show the export, not the bytes of the struct.
void PrintTo(const FifoFunction& f, std::ostream* os) {
  *os << f.name;
}

// Acquires of a typed element hand back a T*; the invoker keeps one in a local
// and copies it to the test's untyped variable around the call.
template <typename T, typename Export>
KavrelStatus acquireTyped(Export exported, KavrelSession s, uint32_t fifo, Transfer& t) {
  T* region = t.elements == nullptr ? nullptr : static_cast<T*>(*t.elements);
  T** where = t.elements == nullptr ? nullptr : &region;
  t.passedElements = where;
  const KavrelStatus status =
      exported(s, fifo, where, t.number, t.timeout, t.acquired, t.remaining);
  if (t.elements != nullptr) *t.elements = region;
  return status;
}

std::vector<FifoFunction> fifoFunctions() {
  std::vector<FifoFunction> all;
#define KAVREL_TEST_FIFO_FUNCTIONS_(Name, CType)                                                  \
  all.push_back({"ReadFifo" #Name, "readFifo" #Name, Kind::kRead, false, sizeof(CType),           \
                 [](KavrelSession s, uint32_t f, Transfer& t) {                                   \
                   return KavrelDll_ReadFifo##Name(s, f, static_cast<CType*>(t.data), t.number,   \
                                                   t.timeout, t.remaining);                       \
                 }});                                                                             \
  all.push_back({"WriteFifo" #Name, "writeFifo" #Name, Kind::kWrite, false, sizeof(CType),        \
                 [](KavrelSession s, uint32_t f, Transfer& t) {                                   \
                   return KavrelDll_WriteFifo##Name(s, f, static_cast<const CType*>(t.data),      \
                                                    t.number, t.timeout, t.remaining);            \
                 }});                                                                             \
  all.push_back({"AcquireFifoReadElements" #Name, "acquireFifoReadElements" #Name,                \
                 Kind::kAcquireRead, false, sizeof(CType),                                        \
                 [](KavrelSession s, uint32_t f, Transfer& t) {                                   \
                   return acquireTyped<CType>(KavrelDll_AcquireFifoReadElements##Name, s, f, t);  \
                 }});                                                                             \
  all.push_back({"AcquireFifoWriteElements" #Name, "acquireFifoWriteElements" #Name,              \
                 Kind::kAcquireWrite, false, sizeof(CType),                                       \
                 [](KavrelSession s, uint32_t f, Transfer& t) {                                   \
                   return acquireTyped<CType>(KavrelDll_AcquireFifoWriteElements##Name, s, f, t); \
                 }});
  KAVREL_FOR_EACH_ELEMENT_TYPE(KAVREL_TEST_FIFO_FUNCTIONS_)
#undef KAVREL_TEST_FIFO_FUNCTIONS_
  all.push_back({"ReadFifoComposite", "readFifoComposite", Kind::kRead, true, kCompositeSize,
                 [](KavrelSession s, uint32_t f, Transfer& t) {
                   return KavrelDll_ReadFifoComposite(s, f, t.data, kCompositeSize, t.number,
                                                      t.timeout, t.remaining);
                 }});
  all.push_back({"WriteFifoComposite", "writeFifoComposite", Kind::kWrite, true, kCompositeSize,
                 [](KavrelSession s, uint32_t f, Transfer& t) {
                   return KavrelDll_WriteFifoComposite(s, f, t.data, kCompositeSize, t.number,
                                                       t.timeout, t.remaining);
                 }});
  all.push_back(
      {"AcquireFifoReadElementsComposite", "acquireFifoReadElementsComposite", Kind::kAcquireRead,
       true, kCompositeSize, [](KavrelSession s, uint32_t f, Transfer& t) {
         t.passedElements = t.elements;
         return KavrelDll_AcquireFifoReadElementsComposite(
             s, f, t.elements, kCompositeSize, t.number, t.timeout, t.acquired, t.remaining);
       }});
  all.push_back(
      {"AcquireFifoWriteElementsComposite", "acquireFifoWriteElementsComposite",
       Kind::kAcquireWrite, true, kCompositeSize, [](KavrelSession s, uint32_t f, Transfer& t) {
         t.passedElements = t.elements;
         return KavrelDll_AcquireFifoWriteElementsComposite(
             s, f, t.elements, kCompositeSize, t.number, t.timeout, t.acquired, t.remaining);
       }});
  return all;
}

// Values a test can tell apart from anything the library would store.
constexpr size_t kUntouchedCount = 0xA5A5;
void* const kUntouchedRegion = reinterpret_cast<void*>(uintptr_t{0xBAD0});

// One call's worth of caller variables, each preset to a value the library never
// stores.
struct Caller {
  std::vector<uint8_t> buffer = std::vector<uint8_t>(256, 0x5A);
  void* region = kUntouchedRegion;
  size_t acquired = kUntouchedCount;
  size_t remaining = kUntouchedCount;

  Transfer transfer(const FifoFunction& f, size_t number, uint32_t timeout,
                    bool withRemaining = true) {
    Transfer t;
    t.number = number;
    t.timeout = timeout;
    t.remaining = withRemaining ? &remaining : nullptr;
    if (isAcquire(f.kind)) {
      t.elements = &region;
      t.acquired = &acquired;
    } else {
      t.data = buffer.data();
    }
    return t;
  }
};

class FifoDataTest : public FakeServicesTest, public ::testing::WithParamInterface<FifoFunction> {
 protected:
  const FifoFunction& f() const { return GetParam(); }

  // Stands for a region of FIFO elements the service hands out; the library never
  // looks behind the pointer.
  void* serviceRegion() { return regionStorage_; }

 private:
  uint64_t regionStorage_[16] = {};
};

TEST_P(FifoDataTest, ArgumentsReachTheServiceAsPassed) {
  const OpenedSession s = openSession();
  // Count 0 is no special case: the library tests no count.
  for (size_t number : {size_t{5}, size_t{0}}) {
    SCOPED_TRACE(::testing::Message() << "number " << number);
    Caller c;
    void* region = serviceRegion();
    const size_t before = s.fake->count(f().op);
    s.fake->script(f().op, Reply().remaining(3).acquired(2).elements(region));
    Transfer t = c.transfer(f(), number, 0xFFFFFFF0u);
    ASSERT_STATUS(kStatusSuccess, f().invoke(s.handle, 0x80000007u, t));

    ASSERT_EQ(before + 1, s.fake->count(f().op)) << fakes().describeCalls();
    const RecordedCall call = s.fake->lastCall(f().op);
    EXPECT_EQ(0x80000007u, call.u("fifo")) << "a plain handle's FIFO passes with its top bit";
    EXPECT_EQ(number, call.u("count"));
    EXPECT_EQ(0xFFFFFFF0u, call.u("timeout"));
    EXPECT_FALSE(call.isNull("timedOut"));
    EXPECT_EQ(static_cast<const void*>(&c.remaining), call.p("remaining"));
    if (f().composite) {
      EXPECT_EQ(kCompositeSize, call.u("elementSize"));
    }
    EXPECT_EQ(3u, c.remaining);
    if (isAcquire(f().kind)) {
      EXPECT_EQ(t.passedElements, call.p("elements"));
      EXPECT_EQ(static_cast<const void*>(&c.acquired), call.p("acquired"));
      EXPECT_EQ(region, c.region);
      EXPECT_EQ(2u, c.acquired);
    } else {
      EXPECT_EQ(static_cast<const void*>(c.buffer.data()), call.p("data"));
    }
  }
}

struct Outcome {
  const char* what;
  Reply reply;
  int32_t expected;
  bool remainingKept;  // the service's remaining count survives
};

std::vector<Outcome> outcomes() {
  const int32_t failure = -61024;
  return {
      {"passes", Reply(), kStatusSuccess, true},
      {"passes with a warning", Reply().status(61500), kStatusSuccess, true},
      {"times out", Reply().outFlag(true), kStatusFifoTimeout, true},
      {"times out with a warning", Reply().status(61500).outFlag(true), kStatusFifoTimeout, true},
      {"fails", Reply().status(failure), failure, false},
      {"fails and times out", Reply().status(failure).outFlag(true), failure, false},
      {"throws", Reply().throws(Throw::kBadAlloc), kStatusOutOfMemory, false},
      {"throws an error with code 0", Reply().throws(Throw::kError, 0), kStatusInternalError,
       false},
  };
}

// The service writes its counts and region whatever its status (as a driver may);
// the library decides what the caller is left with.
TEST_P(FifoDataTest, OutcomesGiveTheirStatusAndClearTheCounts) {
  const OpenedSession s = openSession();
  for (const Outcome& o : outcomes()) {
    for (bool withRemaining : {true, false}) {
      SCOPED_TRACE(::testing::Message()
                   << "the service " << o.what << (withRemaining ? "" : ", remaining NULL"));
      Caller c;
      void* region = serviceRegion();
      Reply reply = o.reply;
      s.fake->script(f().op, reply.remaining(7).acquired(4).elements(region));
      Transfer t = c.transfer(f(), 9, 100, withRemaining);
      EXPECT_STATUS(o.expected, f().invoke(s.handle, 3, t));

      const RecordedCall call = s.fake->lastCall(f().op);
      if (withRemaining) {
        // A timeout, and only a timeout, keeps what the service reported.
        EXPECT_EQ(o.remainingKept ? 7u : 0u, c.remaining);
      } else {
        EXPECT_TRUE(call.isNull("remaining")) << "NULL elementsRemaining reaches the service";
        EXPECT_EQ(kUntouchedCount, c.remaining);
      }
      if (isAcquire(f().kind)) {
        const bool failed = o.expected < 0;
        EXPECT_EQ(failed ? nullptr : region, c.region);
        EXPECT_EQ(failed ? 0u : 4u, c.acquired);
      }
    }
  }
}

TEST_P(FifoDataTest, RequiredPointersAreTestedBeforeTheSessionTable) {
  const KavrelSession anyHandle = FakeServices::makeHandle(0, 1);
  std::vector<Transfer> nulls;
  Caller c;
  if (isAcquire(f().kind)) {
    Transfer noElements = c.transfer(f(), 1, 0);
    noElements.elements = nullptr;
    Transfer noAcquired = c.transfer(f(), 1, 0);
    noAcquired.acquired = nullptr;
    nulls.push_back(noElements);
    nulls.push_back(noAcquired);
  } else {
    Transfer noData = c.transfer(f(), 1, 0);
    noData.data = nullptr;
    nulls.push_back(noData);
  }
  for (Transfer& t : nulls) EXPECT_STATUS(kStatusInvalidParameter, f().invoke(anyHandle, 0, t));
  // No table yet: refused before anything is written.
  Transfer valid = c.transfer(f(), 1, 0);
  EXPECT_STATUS(kStatusInvalidSession, f().invoke(anyHandle, 0, valid));
  EXPECT_EQ(kUntouchedCount, c.remaining);
  EXPECT_EQ(kUntouchedCount, c.acquired);
  EXPECT_EQ(kUntouchedRegion, c.region);
  EXPECT_TRUE(fakes().calls().empty()) << fakes().describeCalls();

  // With a session the NULL pointers still never reach it.
  const OpenedSession s = openSession();
  for (Transfer& t : nulls) EXPECT_STATUS(kStatusInvalidParameter, f().invoke(s.handle, 0, t));
  EXPECT_EQ(0u, s.fake->count(f().op));
  EXPECT_EQ(kUntouchedCount, c.remaining);
}

TEST_P(FifoDataTest, StaleHandleIsRefusedAndClears) {
  const OpenedSession s = openSession();
  const KavrelSession stale = staleHandleOf(s.handle);
  Caller c;
  Transfer t = c.transfer(f(), 4, 10);
  EXPECT_STATUS(kStatusInvalidSession, f().invoke(stale, 0, t));
  EXPECT_EQ(0u, c.remaining);
  if (isAcquire(f().kind)) {
    EXPECT_EQ(nullptr, c.region);
    EXPECT_EQ(0u, c.acquired);
  }
  EXPECT_EQ(0u, s.fake->count(f().op));
  EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(s.handle, 0));
}

TEST_P(FifoDataTest, ResourceFlaggedHandleSendsTheTranslatedFifo) {
  // Without a resource list the argument is taken as a plain one: low 31 bits.
  const OpenedSession bare = openSession(3, 0x4000);
  ASSERT_NE(0u, bare.handle & 0x4000u);
  {
    Caller c;
    Transfer t = c.transfer(f(), 2, 0);
    ASSERT_STATUS(kStatusSuccess, f().invoke(bare.handle, 0x80000016u, t));
    EXPECT_EQ(0x16u, bare.fake->lastCall(f().op).u("fifo"));
  }

  const OpenedSession s = openSession(3, 0x4000);
  const char* names[] = {"rio:fifo:in", "rio:fifo:out"};
  const uint32_t values[] = {0x80000011u, 0x21};
  const int32_t flags[] = {0, 1};
  ASSERT_STATUS(kStatusSuccess, KavrelDll_AddResources(s.handle, names, values, flags, 2));
  int32_t in = -1, out = -1;
  ASSERT_STATUS(kStatusSuccess, KavrelDll_GetResourceIndex(names[0], &in));
  ASSERT_STATUS(kStatusSuccess, KavrelDll_GetResourceIndex(names[1], &out));
  for (auto [index, fifo] : {std::pair{in, 0x80000011u}, std::pair{out, 0x21u}}) {
    Caller c;
    Transfer t = c.transfer(f(), 2, 0);
    ASSERT_STATUS(kStatusSuccess, f().invoke(s.handle, static_cast<uint32_t>(index), t));
    EXPECT_EQ(fifo, s.fake->lastCall(f().op).u("fifo"));
  }

  // An index no name holds fails before the service, and clears as any failure.
  const size_t before = s.fake->count(f().op);
  Caller c;
  Transfer t = c.transfer(f(), 2, 0);
  EXPECT_STATUS(kStatusInternalError, f().invoke(s.handle, 40, t));
  EXPECT_EQ(before, s.fake->count(f().op));
  EXPECT_EQ(0u, c.remaining);
  if (isAcquire(f().kind)) {
    EXPECT_EQ(nullptr, c.region);
    EXPECT_EQ(0u, c.acquired);
  }
}

// Typed transfers are base operations; Composite ones exist from version 3 on,
// and a session reporting a later version counts as 3.
TEST_P(FifoDataTest, CompositeNeedsInterfaceVersionThree) {
  for (int32_t version : {0, 1, 2, 3, 7}) {
    SCOPED_TRACE(::testing::Message() << "interface version " << version);
    const OpenedSession s = openSession(version);
    const bool supported = !f().composite || version >= 3;
    Caller c;
    s.fake->script(f().op, Reply().remaining(5));
    Transfer t = c.transfer(f(), 3, 0);
    EXPECT_STATUS(supported ? kStatusSuccess : kStatusNotSupported, f().invoke(s.handle, 1, t));
    EXPECT_EQ(supported ? 1u : 0u, s.fake->count(f().op));
    EXPECT_EQ(supported ? 5u : 0u, c.remaining);
    if (isAcquire(f().kind) && !supported) {
      EXPECT_EQ(nullptr, c.region);
      EXPECT_EQ(0u, c.acquired);
    }
    EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(s.handle, 0));
  }
}

INSTANTIATE_TEST_SUITE_P(AllTransfers, FifoDataTest, ::testing::ValuesIn(fifoFunctions()),
                         [](const ::testing::TestParamInfo<FifoFunction>& info) {
                           return info.param.name;
                         });

using ReleaseFifoElementsTest = FakeServicesTest;

TEST_F(ReleaseFifoElementsTest, PassesFifoAndCountAndReturnsTheServiceStatus) {
  EXPECT_STATUS(kStatusInvalidSession, KavrelDll_ReleaseFifoElements(0x10001, 1, 1));

  const OpenedSession s = openSession(0);
  for (size_t count : {size_t{6}, size_t{0}}) {
    ASSERT_STATUS(kStatusSuccess, KavrelDll_ReleaseFifoElements(s.handle, 0x80000002u, count));
    const RecordedCall call = s.fake->lastCall("releaseFifoElements");
    EXPECT_EQ(0x80000002u, call.u("fifo"));
    EXPECT_EQ(count, call.u("count"));
  }
  s.fake->script("releaseFifoElements", Reply().status(-61024));
  EXPECT_STATUS(-61024, KavrelDll_ReleaseFifoElements(s.handle, 2, 1));
  s.fake->script("releaseFifoElements", Reply().status(61500));
  EXPECT_STATUS(kStatusSuccess, KavrelDll_ReleaseFifoElements(s.handle, 2, 1));

  const OpenedSession r = openSession(3, 0x4000);
  const char* names[] = {"rio:fifo:dma"};
  const uint32_t values[] = {0x31};
  const int32_t flags[] = {0};
  ASSERT_STATUS(kStatusSuccess, KavrelDll_AddResources(r.handle, names, values, flags, 1));
  int32_t index = -1;
  ASSERT_STATUS(kStatusSuccess, KavrelDll_GetResourceIndex(names[0], &index));
  ASSERT_STATUS(kStatusSuccess,
                KavrelDll_ReleaseFifoElements(r.handle, static_cast<uint32_t>(index), 3));
  EXPECT_EQ(0x31u, r.fake->lastCall("releaseFifoElements").u("fifo"));
}

}  // namespace
}  // namespace kavrel_test
