// Bad input to every export: NULL for each required pointer, before any session
// exists and on an open one; handles that name no open session (random, stale,
// wrong or zero tag, slots in blocks that were never made). Each call returns the
// code the library defines, reaches no service when it must not, and writes no
// output it must not write.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/fake_services_fixture.h"
#include "tests/support/stale_handle.h"
#include "tests/sweeps/export_table.h"

namespace kavrel_sweeps {
namespace {

using kavrel_test::fakes;
using kavrel_test::FakeServicesTest;
using kavrel_test::staleHandleOf;
using Outcome = ArgumentBuffers::Outcome;

ExportArgs defaultArgs(KavrelSession session) {
  ExportArgs a;
  a.session = session;
  a.count = 4;
  a.elementSize = 8;
  a.pass[0] = 1;
  return a;
}

// Calls the export with the pointers of nullMask NULL and checks its outputs.
KavrelStatus callChecked(const ExportCase& c, ExportArgs args, uint32_t nullMask,
                         KavrelStatus expected, Outcome outcome) {
  ArgumentBuffers buffers;
  buffers.prepare(c, args, nullMask);
  const KavrelStatus status = c.call(args);
  EXPECT_STATUS(expected, status) << c.name << " with NULL mask " << nullMask << " on handle 0x"
                                  << std::hex << args.session;
  const std::string problems = buffers.check(c, args, status, outcome);
  EXPECT_TRUE(problems.empty()) << c.name << " with NULL mask " << nullMask << ": " << problems;
  return status;
}

uint32_t requiredMask(const ExportCase& c) {
  uint32_t mask = 0;
  for (size_t i = 0; i < c.pointers.size(); ++i) {
    if (c.pointers[i].required) mask |= 1u << i;
  }
  return mask;
}

uint32_t outputsMask(const ExportCase& c) {
  uint32_t mask = 0;
  for (size_t i = 0; i < c.pointers.size(); ++i) {
    if (c.pointers[i].kind == PointerKind::kOut) mask |= 1u << i;
  }
  return mask;
}

bool initialises(const ExportCase& c) {
  return !c.takesSession;
}

class BadInput : public FakeServicesTest {
 protected:
  KavrelSession openQuietly(int32_t version = 3) { return openSession(version).handle; }
};

TEST(ExportTable, ListsEveryExportOnce) {
  const std::vector<ExportCase>& cases = exportCases();
  EXPECT_EQ(132u, cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    for (size_t k = i + 1; k < cases.size(); ++k) {
      EXPECT_STRNE(cases[i].name, cases[k].name);
    }
  }
}

// Nothing has run yet in this process: no export that needs the session table
// may create it, and each NULL pointer is refused where its test comes first.
TEST_F(BadInput, BeforeAnySessionExists) {
  const KavrelSession handles[] = {0, 0x00010001, 0xFFFF0FFF, 0x00004001};
  for (const ExportCase& c : exportCases()) {
    SCOPED_TRACE(c.name);
    const uint32_t required = requiredMask(c);
    for (size_t i = 0; i < c.pointers.size(); ++i) {
      if ((required & (1u << i)) == 0) continue;
      if (initialises(c)) {
        callChecked(c, defaultArgs(0), 1u << i, kStatusInvalidParameter, Outcome::kEarly);
        continue;
      }
      const KavrelStatus expected = c.pointerTest == PointerTest::kBeforeTable
                                        ? kStatusInvalidParameter
                                        : kStatusInvalidSession;
      for (KavrelSession h : handles) {
        callChecked(c, defaultArgs(h), 1u << i, expected, Outcome::kNoTable);
      }
    }
    if (c.atLeastOneOutput) {
      callChecked(c, defaultArgs(0x00010001), outputsMask(c), kStatusInvalidParameter,
                  Outcome::kNoTable);
    }
    if (!initialises(c)) {
      for (KavrelSession h : handles) {
        callChecked(c, defaultArgs(h), 0, kStatusInvalidSession, Outcome::kNoTable);
      }
    }
  }
  // Not one service was called: nothing was initialised.
  EXPECT_TRUE(fakes().calls().empty()) << fakes().describeCalls();
}

// On an open session a NULL required pointer is refused without reaching the
// service, and a NULL optional pointer changes nothing but that output.
TEST_F(BadInput, NullPointersOnAnOpenSession) {
  for (const ExportCase& c : exportCases()) {
    SCOPED_TRACE(c.name);
    const uint32_t required = requiredMask(c);
    const KavrelSession session = openQuietly();
    ASSERT_NE(0u, session);
    for (size_t i = 0; i < c.pointers.size(); ++i) {
      if ((required & (1u << i)) == 0) continue;
      const size_t callsBefore = fakes().calls().size();
      const Outcome outcome =
          c.pointerTest == PointerTest::kInRegion ? Outcome::kFailed : Outcome::kEarly;
      callChecked(c, defaultArgs(session), 1u << i, kStatusInvalidParameter, outcome);
      EXPECT_EQ(callsBefore, fakes().calls().size()) << "a service was called:\n"
                                                     << fakes().describeCalls();
    }
    if (c.atLeastOneOutput) {
      const size_t callsBefore = fakes().calls().size();
      callChecked(c, defaultArgs(session), outputsMask(c), kStatusInvalidParameter,
                  Outcome::kEarly);
      EXPECT_EQ(callsBefore, fakes().calls().size());
    }
    // A NULL optional pointer: the same result as with every pointer given.
    for (size_t i = 0; i < c.pointers.size(); ++i) {
      if ((required & (1u << i)) != 0) continue;
      if (c.name == std::string("KavrelDll_Close")) continue;
      ArgumentBuffers buffers;
      ExportArgs all = defaultArgs(session);
      buffers.prepare(c, all, 0);
      const KavrelStatus baseline = c.call(all);
      callChecked(c, defaultArgs(session), 1u << i, baseline,
                  baseline < 0 ? Outcome::kFailed : Outcome::kEarly);
    }
    // Close the session and whatever an Open or OpenResource made, and give back
    // the names a GetResourceIndex took.
    KavrelDll_Close(session, 0);
    for (uint32_t h : fakes().liveHandles()) KavrelDll_Close(h, 0);
    releaseAllNames();
    expectNothingLive();
  }
}

// Handles that name no open session: every export that takes one returns
// -63195, reaches no service, and clears only what it clears on failure.
TEST_F(BadInput, RandomAndStaleHandles) {
  const KavrelSession live = openQuietly();
  const KavrelSession stale = openQuietly();
  ASSERT_STATUS(kStatusSuccess, KavrelDll_Close(stale, 0));
  const uint32_t slot = trevo::makeHandle(trevo::handleSlot(live), 0);
  std::vector<KavrelSession> handles = {
      0,
      stale,
      stale | trevo::kHandleResourceFlag,
      slot,                 // tag 0
      staleHandleOf(live),  // another tag
      staleHandleOf(live) | trevo::kHandleResourceFlag,
      0x00100001,  // a slot in the first block nobody holds
      0x7FFF0001,  // a block that was never made
      0xFFFFFFFF,
  };
  std::mt19937 random(20240611);
  while (handles.size() < 80) {
    const KavrelSession h = static_cast<KavrelSession>(random());
    if (trevo::issuedHandle(h) != trevo::issuedHandle(live)) handles.push_back(h);
  }
  const size_t callsBefore = fakes().calls().size();

  for (const ExportCase& c : exportCases()) {
    if (!c.takesSession) continue;
    SCOPED_TRACE(c.name);
    for (KavrelSession h : handles) {
      callChecked(c, defaultArgs(h), 0, kStatusInvalidSession, Outcome::kBadHandle);
      // A single NULL optional output changes nothing about that.
      for (size_t i = 0; i < c.pointers.size(); ++i) {
        if (c.pointers[i].required || c.pointers[i].kind != PointerKind::kOut) continue;
        callChecked(c, defaultArgs(h), 1u << i, kStatusInvalidSession, Outcome::kBadHandle);
      }
    }
  }
  EXPECT_EQ(callsBefore, fakes().calls().size()) << "services were called:\n"
                                                 << fakes().describeCalls();

  // Unknown names and indices of the registry.
  const ExportCase& nameOf = exportCase("KavrelDll_GetResourceName");
  for (int i = 0; i < 16; ++i) {
    ExportArgs a = defaultArgs(0);
    a.value = i == 15 ? 0xFFFFFFFFu : static_cast<uint32_t>(random());
    callChecked(nameOf, a, 0, kStatusInternalError, Outcome::kFailed);
  }
  EXPECT_STATUS(kStatusSuccess, KavrelDll_ReleaseResourceIndex("never registered"));

  // The open session was not disturbed.
  uint32_t value = 0;
  EXPECT_STATUS(kStatusSuccess, KavrelDll_ReadU32(live, 0, &value));
  EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(live, 0));
  EXPECT_STATUS(kStatusInvalidSession, KavrelDll_Close(live, 0));
}

}  // namespace
}  // namespace kavrel_sweeps
