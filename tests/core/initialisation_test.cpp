// The one-time initialisation of the process-wide objects through the exported
// functions: its order, its rollback when a step fails, the retry on the next
// call, and one initialisation for racing threads. Every test case runs in a
// process of its own, so each starts uninitialised.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "kavrel/kavrel.h"
#include "source/kavrel/dispatch_globals.h"
#include "tests/support/fake_services_fixture.h"
#include "threading.h"

namespace kavrel_test {
namespace {

// The calls one initialisation makes, in order.
const std::vector<std::string> kInitialisationCalls = {"trevodevenum_initialize",
                                                       "trevodevenum_getHost", "IHost::query",
                                                       "IHost::release", "trevosession_initialize"};

// Shared helpers for the tests below. Both read state that belongs to the whole process, the
// dispatch globals and the fakes' call record, so they hold no data of their own and can be
// static.
class Initialisation : public FakeServicesTest {
 protected:
  // The four pointers are expected to change together: all set or all null. A partly finished
  // initialisation, say with the registry set but no table, fails this check whichever argument is
  // passed.
  static void expectPublished(bool published) {
    const trevo::DispatchGlobals& g = trevo::dispatchGlobals();
    EXPECT_EQ(g.sessionService.load() != nullptr, published);
    EXPECT_EQ(g.registry.load() != nullptr, published);
    EXPECT_EQ(g.deviceEnumerator.load() != nullptr, published);
    EXPECT_EQ(g.table.load() != nullptr, published);
  }

  // The counts come back in the order of kInitialisationCalls, so entry i belongs to call i. Tests
  // compare the whole vector with ones, or one snapshot with a later one.
  static std::vector<size_t> initialisationCallCounts() {
    std::vector<size_t> counts;
    for (const std::string& op : kInitialisationCalls) counts.push_back(fakes().count(op));
    return counts;
  }
};

TEST_F(Initialisation, SessionCallBeforeAnyOpenCreatesNothing) {
  // The 77 is a marker: a refused read must leave the caller's variable as it was.
  uint32_t value = 77;
  EXPECT_STATUS(kStatusInvalidSession, KavrelDll_ReadU32(0x00010001u, 0, &value));
  EXPECT_EQ(value, 77u);
  EXPECT_STATUS(kStatusInvalidSession, KavrelDll_Run(0x00010001u, 0));
  EXPECT_STATUS(kStatusInvalidSession, KavrelDll_Close(0x00010001u, 0));
  EXPECT_TRUE(fakes().calls().empty()) << fakes().describeCalls();
  expectPublished(false);
}

TEST_F(Initialisation, ResourceIndexAsFirstCallInitialisesInOrder) {
  // Starts at -7 so that neither the expected index 0 nor the -1 of a failed call can be there by
  // accident.
  int32_t index = -7;
  ASSERT_STATUS(kStatusSuccess, KavrelDll_GetResourceIndex("first", &index));
  EXPECT_EQ(index, 0);
  expectPublished(true);

  std::vector<std::string> ops;
  for (const RecordedCall& c : fakes().calls()) ops.push_back(c.op);
  // Comparing the full record checks the order and also that no other call was made. It has to
  // happen before openSession adds its own calls.
  EXPECT_EQ(ops, kInitialisationCalls);
  EXPECT_EQ(fakes().lastCall("trevodevenum_getHost").i("reserved"), 0);
  EXPECT_EQ(fakes().lastCall("IHost::query").u("selector"), 7u);
  EXPECT_EQ(fakes().count("trevodevenum_finalize"), 0u);
  expectNothingLive();

  // Later calls find everything made.
  const OpenedSession opened = openSession();
  // Still one of each after a second entry point has been used, so opening a session did not
  // repeat any step.
  EXPECT_EQ(initialisationCallCounts(), std::vector<size_t>(kInitialisationCalls.size(), 1));
  uint32_t value = 0;
  EXPECT_STATUS(kStatusSuccess, KavrelDll_ReadU32(opened.handle, 0, &value));
}

// Positive codes from getHost and query neither stop the initialisation nor reach the caller, who
// gets kStatusSuccess. The two initialise functions are treated more strictly: in kFailures a
// positive code from either one is a failure.
TEST_F(Initialisation, TableTakesTheHostsBlockSizeAndWarningsOfTheHostAreDropped) {
  fakes().setBlockSize(4);
  fakes().script("trevodevenum_getHost", Reply().status(61500));
  fakes().script("IHost::query", Reply().status(61501).returns(uint16_t{4}));
  int32_t index = -1;
  ASSERT_STATUS(kStatusSuccess, KavrelDll_GetResourceIndex("first", &index));
  ASSERT_NE(trevo::sessionTable(), nullptr);
  EXPECT_EQ(trevo::sessionTable()->blockSize(), 4);
  expectNothingLive();
}

// A call that arrives with an error in its status passes the gate without
// touching anything; a warning does not stop the initialisation.
TEST_F(Initialisation, GateHonoursTheStatusItIsGiven) {
  // The failed status has to be tried first. Once the warned one has gone through, the globals are
  // set for the rest of the process and expectPublished(false) could no longer hold.
  oxerr::CallStatus failed{oxerr::kShortStatusSize, kStatusInvalidParameter};
  trevo::passInitGate(failed);
  EXPECT_STATUS(kStatusInvalidParameter, failed.code);
  EXPECT_TRUE(fakes().calls().empty());
  expectPublished(false);

  oxerr::CallStatus warned{oxerr::kShortStatusSize, kStatusRunWarning};
  trevo::passInitGate(warned);
  // A successful initialisation must not overwrite the warning that was already in the status.
  EXPECT_STATUS(kStatusRunWarning, warned.code);
  expectPublished(true);
}

enum class FirstCall { kOpen, kGetResourceIndex };

// Found by the test framework through argument lookup, so failure messages show the function's
// name instead of a bare number.
void PrintTo(FirstCall c, std::ostream* os) {
  *os << (c == FirstCall::kOpen ? "KavrelDll_Open" : "KavrelDll_GetResourceIndex");
}

struct InitFailure {
  // Also becomes the first part of the generated test name, so it must be unique among the rows
  // and contain only letters, digits or underscores.
  const char* what;
  std::function<void()> fail;  // scripts the failure of the first attempt only
  // The exact status the first call must return, which is not always the scripted one: a warning
  // of 61499 from the enumerator's initialise is reported as kStatusInternalError.
  int32_t code;
  bool enumeratorInitialised;  // whether the failing attempt must finalise it
  std::function<void()> heal;  // undoes what a one-shot script cannot
};

void PrintTo(const InitFailure& f, std::ostream* os) {
  *os << f.what;
}

// Rows follow the order of the initialisation steps. Only the first two have no enumerator to
// finalise, because there its own initialise did not succeed. BlockSizeZero changes a lasting
// setting rather than scripting one reply, so it alone needs a heal that does something.
const InitFailure kFailures[] = {
    {"EnumeratorInitialiseFails",
     [] { fakes().script("trevodevenum_initialize", Reply().status(-61499)); }, -61499, false,
     [] {}},
    {"EnumeratorInitialiseWarns",
     [] { fakes().script("trevodevenum_initialize", Reply().status(61499)); }, kStatusInternalError,
     false, [] {}},
    {"GetHostFails", [] { fakes().script("trevodevenum_getHost", Reply().status(-61498)); }, -61498,
     true, [] {}},
    {"GetHostGivesNoHost", [] { fakes().script("trevodevenum_getHost", Reply().returns(nullptr)); },
     kStatusInternalError, true, [] {}},
    {"HostQueryFails", [] { fakes().script("IHost::query", Reply().status(-61497)); }, -61497, true,
     [] {}},
    {"HostQueryThrows", [] { fakes().script("IHost::query", Reply().throws(Throw::kBadAlloc)); },
     kStatusOutOfMemory, true, [] {}},
    {"BlockSizeZero", [] { fakes().setBlockSize(0); }, kStatusSessionTableFull, true,
     [] { fakes().setBlockSize(16); }},
    {"SessionServiceInitialiseFails",
     [] { fakes().script("trevosession_initialize", Reply().status(-61496)); }, -61496, true,
     [] {}},
    {"SessionServiceInitialiseWarns",
     [] { fakes().script("trevosession_initialize", Reply().status(61496)); }, kStatusInternalError,
     true, [] {}},
};

// Each of the nine failures is run through both entry points, which gives 18 tests.
class InitialisationFailure
    : public Initialisation,
      public testing::WithParamInterface<std::tuple<InitFailure, FirstCall>> {
 protected:
  // Runs the first call; out receives its session or index output.
  static int32_t call(FirstCall first, int32_t* out) {
    if (first == FirstCall::kOpen) {
      // A marker that is neither failure output: if the call left it alone, out would be 57005
      // instead of 0 and the test would fail.
      KavrelSession session = 0xDEAD;
      const int32_t status = KavrelDll_Open("fake.bitfile", nullptr, "fake0", 0, &session);
      *out = static_cast<int32_t>(session);
      return status;
    }
    *out = 0xDEAD;
    return KavrelDll_GetResourceIndex("name", out);
  }
};

TEST_P(InitialisationFailure, RollsBackAndTheNextCallRetries) {
  const InitFailure& f = std::get<0>(GetParam());
  const FirstCall first = std::get<1>(GetParam());
  // A failed open must write handle 0. A failed index lookup must write -1, since 0 is a valid
  // index.
  const int32_t failedOutput = first == FirstCall::kOpen ? 0 : -1;

  f.fail();
  int32_t out = 0;
  EXPECT_STATUS(f.code, call(first, &out));
  EXPECT_EQ(out, failedOutput);
  EXPECT_EQ(fakes().count("trevodevenum_finalize"), f.enumeratorInitialised ? 1u : 0u);
  EXPECT_EQ(fakes().count("trevosession_GetSessionHandle"), 0u);
  expectPublished(false);
  expectNothingLive();
  uint32_t value = 0;
  // After the rollback a session call is refused just as it is before any initialisation.
  EXPECT_STATUS(kStatusInvalidSession, KavrelDll_ReadU32(0x00010001u, 0, &value));

  // The next call goes through the whole initialisation again.
  f.heal();
  // Taken after the failure, because steps up to the failing one have already been counted. The
  // retry must add exactly one to each: a count of 1 becomes 2, a count of 0 becomes 1.
  const std::vector<size_t> before = initialisationCallCounts();
  const size_t finalised = fakes().count("trevodevenum_finalize");
  ASSERT_STATUS(kStatusSuccess, call(first, &out));
  EXPECT_NE(out, failedOutput);
  const std::vector<size_t> after = initialisationCallCounts();
  for (size_t i = 0; i < kInitialisationCalls.size(); ++i) {
    EXPECT_EQ(after[i], before[i] + 1) << kInitialisationCalls[i];
  }
  // The successful retry must keep the enumerator initialised, so the count stays at 0 or 1 as the
  // failed attempt left it.
  EXPECT_EQ(fakes().count("trevodevenum_finalize"), finalised);
  expectPublished(true);
}

INSTANTIATE_TEST_SUITE_P(
    Initialisation, InitialisationFailure,
    testing::Combine(testing::ValuesIn(kFailures),
                     testing::Values(FirstCall::kOpen, FirstCall::kGetResourceIndex)),
    [](const testing::TestParamInfo<std::tuple<InitFailure, FirstCall>>& info) {
      // Gives names such as GetHostFailsThroughOpen.
      return std::string(std::get<0>(info.param).what) +
             (std::get<1>(info.param) == FirstCall::kOpen ? "ThroughOpen"
                                                          : "ThroughGetResourceIndex");
    });

// Threads that arrive while one of them runs the initialisation wait for it and
// then find everything made: one initialisation in all.
TEST_F(Initialisation, RacingThreadsInitialiseOnce) {
  // Holds the thread that runs the first step inside it, so the initialisation stays unfinished
  // until the test opens the gate.
  auto inside = std::make_shared<Gate>();
  fakes().script("trevodevenum_initialize", Reply().blockOn(inside));

  constexpr int kIndexThreads = 6;
  constexpr int kOpenThreads = 2;
  int32_t indexStatus[kIndexThreads] = {};
  int32_t index[kIndexThreads] = {};
  int32_t openStatus[kOpenThreads] = {};
  KavrelSession session[kOpenThreads] = {};
  // Its count must equal the number of threads, 6 + 2 = 8. With a larger count every worker would
  // wait here for good.
  Latch start(kIndexThreads + kOpenThreads);
  std::vector<std::unique_ptr<Worker>> workers;
  for (int i = 0; i < kIndexThreads; ++i) {
    workers.push_back(std::make_unique<Worker>([&, i] {
      start.countDown();
      start.wait();
      indexStatus[i] = KavrelDll_GetResourceIndex("shared", &index[i]);
    }));
  }
  for (int i = 0; i < kOpenThreads; ++i) {
    workers.push_back(std::make_unique<Worker>([&, i] {
      start.countDown();
      start.wait();
      openStatus[i] = KavrelDll_Open("fake.bitfile", nullptr, "fake0", 0, &session[i]);
    }));
  }
  ASSERT_TRUE(inside->waitForArrivals(1));
  // Gives the other seven threads time to reach the initialisation. Without this pause, one
  // arrival might only mean that they had not got there yet.
  letBlockedThreadsRun();
  EXPECT_EQ(inside->arrivals(), 1) << "a second thread entered the initialisation";
  // Must come before the workers are finished, as they cannot end while the gate is closed.
  inside->open();
  for (auto& w : workers) w->finish("a racing first call");

  EXPECT_EQ(initialisationCallCounts(), std::vector<size_t>(kInitialisationCalls.size(), 1));
  for (int i = 0; i < kIndexThreads; ++i) {
    EXPECT_STATUS(kStatusSuccess, indexStatus[i]);
    // All six asked for the same name, so they share index 0 rather than getting one each.
    EXPECT_EQ(index[i], 0);
  }
  for (int i = 0; i < kOpenThreads; ++i) EXPECT_STATUS(kStatusSuccess, openStatus[i]);
  EXPECT_NE(session[0], session[1]);

  // Every thread's hold on the name was counted.
  const char* name = nullptr;
  // Five releases against six holds: the name must survive these and disappear with the sixth. If
  // a racing thread's hold had been lost, the lookup after the loop would already fail.
  for (int i = 0; i < kIndexThreads - 1; ++i) KavrelDll_ReleaseResourceIndex("shared");
  EXPECT_STATUS(kStatusSuccess, KavrelDll_GetResourceName(0, &name));
  KavrelDll_ReleaseResourceIndex("shared");
  EXPECT_STATUS(kStatusInternalError, KavrelDll_GetResourceName(0, &name));
  EXPECT_EQ(name, nullptr);
}

}  // namespace
}  // namespace kavrel_test
