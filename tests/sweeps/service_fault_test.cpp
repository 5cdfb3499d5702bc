// Service faults: for every export, the call is first run against a well-behaved
// double to learn which service operations it makes; then it is run again and
// again with the k-th of them failing (an error code, a warning, or a thrown
// exception of each kind), once or from then on. Each run returns the code the
// library defines for that fault, clears its outputs as its family does, and
// leaves every session usable, every handle, session object and traditional
// session accounted for, and the registry as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/support/fake_services_fixture.h"
#include "tests/sweeps/export_table.h"
#include "tests/sweeps/fault_model.h"

namespace kavrel_sweeps {
namespace {

using kavrel_test::fakes;
using kavrel_test::Reply;
using kavrel_test::Throw;
using Outcome = ArgumentBuffers::Outcome;

enum class Mode { kOnce, kFromThenOn };

// Scripts the double so that the k-th operation of trace (from 1) meets the
// fault, and in kFromThenOn every later operation too.
void scriptFault(const std::vector<std::string>& trace, size_t k, Fault f, Mode mode) {
  std::map<std::string, size_t> before;
  for (size_t i = 0; i + 1 < k; ++i) ++before[trace[i]];
  auto skip = [&](const std::string& op) {
    for (size_t j = 0; j < before[op]; ++j) fakes().script(op, Reply());
  };
  if (mode == Mode::kOnce) {
    skip(trace[k - 1]);
    fakes().script(trace[k - 1], faultReply(f));
    return;
  }
  for (const std::string& op : allOperations()) {
    if (!applies(f, op)) continue;
    skip(op);
    fakes().scriptAlways(op, faultReply(f));
  }
}

// What the export must return: the fault's code once an effective fault is met
// (in kFromThenOn the first effective one at or after k), else what it returned
// without faults.
KavrelStatus expectedStatus(const std::vector<std::string>& trace, size_t k, Fault f, Mode mode,
                            KavrelStatus baseline) {
  const size_t last = mode == Mode::kOnce ? k : trace.size();
  for (size_t i = k - 1; i < last; ++i) {
    if (effective(f, trace[i])) return expectedCode(f);
  }
  return baseline;
}

// The operations recorded after the first `from` calls.
std::vector<std::string> operationsSince(size_t from = 0) {
  std::vector<std::string> ops;
  const std::vector<kavrel_test::RecordedCall> calls = fakes().calls();
  for (size_t i = from; i < calls.size(); ++i) ops.push_back(calls[i].op);
  return ops;
}

// Every operation answers as if nothing were scripted again (one-shot replies
// have all been used by then).
void unscriptAll() {
  for (const std::string& op : allOperations()) fakes().scriptAlways(op, Reply());
}

size_t runsMade = 0;

class ServiceFaults : public kavrel_test::FakeServicesTest {
 protected:
  void TearDown() override {
    kavrel_test::FakeServicesTest::TearDown();
    std::printf("service fault runs: %zu\n", runsMade);
  }

  void initialise() {
    int32_t index = -1;
    ASSERT_STATUS(kStatusSuccess, KavrelDll_GetResourceIndex("warm-up", &index));
    ASSERT_STATUS(kStatusSuccess, KavrelDll_ReleaseResourceIndex("warm-up"));
  }

  // A session, and for OpenResource and GetResourceName a held name whose index
  // the call names.
  struct Scene {
    KavrelSession session = 0;
    ExportArgs args;
    size_t mark = 0;  // calls recorded before the call under test
  };

  Scene setUpScene(const ExportCase& c) {
    fakes().reset();
    Scene scene;
    scene.session = openSession().handle;
    scene.args.session = scene.session;
    scene.args.count = 4;
    scene.args.elementSize = 8;
    scene.args.target = 16;
    scene.args.pass[0] = 1;
    const std::string name = c.name;
    if (name == "KavrelDll_OpenResource" || name == "KavrelDll_GetResourceName") {
      int32_t index = -1;
      EXPECT_STATUS(kStatusSuccess, KavrelDll_GetResourceIndex("child:reg:x", &index));
      scene.args.value = static_cast<uint32_t>(index);
    }
    scene.mark = fakes().calls().size();
    return scene;
  }

  // Closes what is left and checks that everything was given back.
  void tearDownScene(const ExportCase& c, const Scene& scene, const std::string& context) {
    if (c.name != std::string("KavrelDll_Close")) {
      uint32_t value = 0;
      EXPECT_STATUS(kStatusSuccess, KavrelDll_ReadU32(scene.session, 0, &value))
          << context << ": the session is no longer usable";
      EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(scene.session, 0)) << context;
    } else {
      EXPECT_STATUS(kStatusInvalidSession, KavrelDll_Close(scene.session, 0))
          << context << ": the handle outlived its Close";
    }
    for (uint32_t h : fakes().liveHandles()) KavrelDll_Close(h, 0);
    releaseAllNames();
    const kavrel_test::LiveObjects live = fakes().live();
    EXPECT_TRUE(live.none()) << context << ": still live: " << live.describe() << "\n"
                             << fakes().describeCalls();
    for (const std::string& a : fakes().anomalies()) {
      ADD_FAILURE() << context << ": service double: " << a;
    }
  }

  void sweepExport(const ExportCase& c) {
    SCOPED_TRACE(c.name);
    Scene scene = setUpScene(c);
    ArgumentBuffers buffers;
    buffers.prepare(c, scene.args, 0);
    const KavrelStatus baseline = c.call(scene.args);
    const std::vector<std::string> trace = operationsSince(scene.mark);
    ASSERT_GE(baseline, 0) << "the call fails without a fault:\n" << fakes().describeCalls();
    tearDownScene(c, scene, "without a fault");
    if (::testing::Test::HasFailure()) return;

    for (size_t k = 1; k <= trace.size(); ++k) {
      for (Fault f : kFaults) {
        if (!applies(f, trace[k - 1])) continue;
        for (Mode mode : {Mode::kOnce, Mode::kFromThenOn}) {
          const std::string context = std::string(c.name) + ": " + faultName(f) + " at " +
                                      trace[k - 1] + " (operation " + std::to_string(k) + ")" +
                                      (mode == Mode::kOnce ? " once" : " from then on");
          scene = setUpScene(c);
          scriptFault(trace, k, f, mode);
          buffers.prepare(c, scene.args, 0);
          const KavrelStatus status = c.call(scene.args);
          ++runsMade;
          EXPECT_STATUS(expectedStatus(trace, k, f, mode, baseline), status) << context;
          const std::string problems = buffers.check(c, scene.args, status, Outcome::kFailed);
          EXPECT_TRUE(problems.empty()) << context << ": " << problems;
          unscriptAll();
          tearDownScene(c, scene, context);
          if (::testing::Test::HasFailure()) return;
        }
      }
    }
  }
};

// Every export that reaches a service, family by family.
TEST_F(ServiceFaults, EveryExport) {
  initialise();
  size_t swept = 0;
  for (const ExportCase& c : exportCases()) {
    const std::string name = c.name;
    // These reach no service once the library is initialised.
    if (name == "KavrelDll_GetResourceIndex" || name == "KavrelDll_ReleaseResourceIndex" ||
        name == "KavrelDll_GetResourceName" || name == "KavrelDll_AddResources" ||
        name == "KavrelDll_GetSessionIndexes") {
      continue;
    }
    sweepExport(c);
    ++swept;
    if (HasFailure()) break;
  }
  EXPECT_EQ(127u, swept);
}

// The first call of the process initialises the library through the services;
// every failed attempt is undone and the next call tries again.
TEST_F(ServiceFaults, Initialisation) {
  const ExportCase& first = exportCase("KavrelDll_GetResourceIndex");
  // The operations of an initialisation, in their order.
  const std::vector<std::string> trace = {"trevodevenum_initialize", "trevodevenum_getHost",
                                          "IHost::query", "IHost::release",
                                          "trevosession_initialize"};
  ExportArgs args;
  ArgumentBuffers buffers;
  for (size_t k = 1; k <= trace.size(); ++k) {
    for (Fault f : kFaults) {
      if (!applies(f, trace[k - 1])) continue;
      for (Mode mode : {Mode::kOnce, Mode::kFromThenOn}) {
        const KavrelStatus expected = expectedStatus(trace, k, f, mode, kStatusSuccess);
        // A fault that does not fail the attempt would initialise the library.
        if (expected == kStatusSuccess) continue;
        const std::string context = std::string(faultName(f)) + " at " + trace[k - 1] +
                                    (mode == Mode::kOnce ? " once" : " from then on");
        fakes().reset();
        scriptFault(trace, k, f, mode);
        buffers.prepare(first, args, 0, {"first:name:x"});
        const KavrelStatus status = first.call(args);
        ++runsMade;
        EXPECT_STATUS(expected, status) << context;
        const std::string problems = buffers.check(first, args, status, Outcome::kFailed);
        EXPECT_TRUE(problems.empty()) << context << ": " << problems;

        // Undone: the enumerator is finalised when it had been initialised, the
        // host is given back, no later step ran, and there is no table.
        size_t failed = k - 1;
        while (!effective(f, trace[failed])) ++failed;
        EXPECT_EQ(failed > 0 ? 1u : 0u, fakes().count("trevodevenum_finalize"))
            << context << "\n"
            << fakes().describeCalls();
        for (size_t i = failed + 1; i < trace.size(); ++i) {
          if (trace[i] == "IHost::release") continue;
          EXPECT_EQ(0u, fakes().count(trace[i])) << context << ": " << trace[i] << " ran";
        }
        EXPECT_EQ(0u, fakes().live().hosts) << context;
        uint32_t value = 0;
        EXPECT_STATUS(kStatusInvalidSession, KavrelDll_ReadU32(0x00000001, 0, &value)) << context;
        for (const std::string& a : fakes().anomalies()) ADD_FAILURE() << context << ": " << a;
      }
    }
  }
  // Without faults the next attempt succeeds, in that order, and the first name
  // gets index 0.
  fakes().reset();
  buffers.prepare(first, args, 0, {"first:name:x"});
  ASSERT_STATUS(kStatusSuccess, first.call(args));
  EXPECT_EQ(trace, operationsSince());
  int32_t index = -1;
  std::memcpy(&index, args.p[1], sizeof index);
  EXPECT_EQ(0, index);
}

}  // namespace
}  // namespace kavrel_sweeps
