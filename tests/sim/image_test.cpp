// The image and its target: states, attributes, interrupts, targets shared by
// sessions, interface versions asked for by the bitfile, resource sessions.
#include <atomic>
#include <thread>

#include "sim_test_support.h"

namespace {

using namespace simtest;

// Passed as the timeout of interrupt waits and FIFO transfers that must be ended by an event, so a
// test whose event never comes hangs instead of reporting a timeout.
constexpr uint32_t kForever = 0xFFFFFFFF;
// Works out to 0x130: place 3, counted from 0, at 0x10 per place from 0x100.
constexpr uint32_t kControlU32 = 0x100 + 0x10 * 3;

// Uses a Status of its own, so a failed query does not mix with the caller's. The failure is not
// fatal: the state is still returned and compared.
uint32_t stateOf(IFpgaSession3* s) {
  Status st;
  const uint32_t state = s->getFpgaViState(st);
  EXPECT_CODE(0, st.code());
  return state;
}

TEST(SimImage, StatesFollowOpenRunAbortResetAndDownload) {
  // Opened without running, because a plain open leaves the image running and the idle state would
  // never be seen.
  Session s = openSession(kFull, "sim0", kSimOpenNoRun);
  ASSERT_TRUE(s);
  EXPECT_EQ(uint32_t{kSimImageIdle}, stateOf(s.get()));
  Status st;
  // Seeded with the opposite of the expected answer, so a run that leaves the flag unwritten fails
  // the check.
  bool wasRunning = true;
  s->run(0, &wasRunning, st);
  EXPECT_FALSE(wasRunning);
  EXPECT_EQ(uint32_t{kSimImageRunning}, stateOf(s.get()));
  s->run(0, &wasRunning, st);
  EXPECT_TRUE(wasRunning) << "run's out flag: the image was already running";

  // Any value but the initial 0 would do: it must tell abort, which keeps it, from reset, which
  // brings 0 back.
  s->writeU32(kControlU32, 77, false, st);
  s->abort(st);
  EXPECT_EQ(uint32_t{kSimImageAborted}, stateOf(s.get()));
  EXPECT_EQ(77u, s->readU32(kControlU32, false, st)) << "abort keeps register values";
  // An aborted image counts as not running. This run also means that the reset below has to stop a
  // running image.
  s->run(0, &wasRunning, st);
  EXPECT_FALSE(wasRunning);
  s->reset(st);
  EXPECT_EQ(uint32_t{kSimImageIdle}, stateOf(s.get()));
  EXPECT_EQ(0u, s->readU32(kControlU32, false, st)) << "reset restores initial values";

  s->writeU32(kControlU32, 5, false, st);
  bool lost = true;
  s->download(&lost, st);
  EXPECT_FALSE(lost) << "a download never loses the session in normal use";
  EXPECT_EQ(uint32_t{kSimImageIdle}, stateOf(s.get()));
  EXPECT_EQ(0u, s->readU32(kControlU32, false, st));
  ASSERT_CODE(0, st.code());

  // Written while the image is idle after the download. A plain run would leave the 9 in place, so
  // reading 0 shows that the attribute made run reset the registers first.
  s->writeU32(kControlU32, 9, false, st);
  s->run(kSimRunResetFirst, &wasRunning, st);
  EXPECT_EQ(0u, s->readU32(kControlU32, false, st)) << "run with reset-first";
  EXPECT_EQ(uint32_t{kSimImageRunning}, stateOf(s.get()));
  EXPECT_CODE(0, st.code());
}

TEST(SimImage, UnknownAttributeBitsAreRefused) {
  Session s = object();
  Status open;
  // The refused open must leave the object unopened: the next open on it has to succeed, and only
  // the third is told that it is already open.
  s->open(kFull.c_str(), nullptr, 0x2, open);
  EXPECT_CODE(kSimStatusUnknownAttribute, open.code());
  Status again;
  s->open(kFull.c_str(), nullptr, 0, again);
  ASSERT_CODE(0, again.code());
  Status twice;
  s->open(kFull.c_str(), nullptr, 0, twice);
  EXPECT_CODE(kSimStatusAlreadyOpen, twice.code());
  Status run;
  bool wasRunning = false;
  s->run(0x100, &wasRunning, run);
  EXPECT_CODE(kSimStatusUnknownAttribute, run.code());
  // close gives the object up whatever its attribute, and reports bits it did
  // not understand.
  EXPECT_CODE(kSimStatusUnknownAttribute, s.close(0x80));
  // The close above returned an error, yet no handle may be left behind.
  EXPECT_EQ(0u, kavrelsim_openHandleCount());
}

TEST(SimInterrupts, WritingTheControlWakesAWaitingThread) {
  Session waiter = openSession();
  Session writer = openSession();
  ASSERT_TRUE(waiter && writer);
  Status st;
  waiter->reserveIrqContext(st);
  ASSERT_CODE(0, st.code());
  // These three are plain variables written by the waiting thread. They are read only after join,
  // which orders the accesses, and their starting values all differ from what a successful wait
  // leaves.
  uint32_t asserted = 0;
  bool timedOut = true;
  int32_t code = 1;
  std::thread t([&] {
    Status ws;
    asserted = waiter->waitOnIrqs(kIrqDone | kIrqSpare, kForever, &timedOut, ws);
    code = ws.code();
  });
  // Gives the thread time to block first. The result does not depend on it: an interrupt raised
  // early stays asserted until acknowledged, so a late wait still finds it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  writer->writeU32(0x14, 1, false, st);  // Fire raises Done
  t.join();
  EXPECT_CODE(0, code);
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(kIrqDone, asserted);

  // Asserted until acknowledged.
  Status again;
  // A timeout of 0 polls. Done is still set after the first wait reported it, and only the
  // acknowledge below clears it, after which a 10 ms wait runs out.
  EXPECT_EQ(kIrqDone, waiter->waitOnIrqs(kIrqDone, 0, &timedOut, again));
  waiter->acknowledgeIrqs(kIrqDone, again);
  EXPECT_EQ(0u, waiter->waitOnIrqs(kIrqDone, 10, &timedOut, again));
  EXPECT_TRUE(timedOut);
  EXPECT_CODE(0, again.code());

  writer->writeU32(0x14, 0, false, st);
  EXPECT_EQ(0u, waiter->waitOnIrqs(kIrqDone, 0, &timedOut, again)) << "writing 0 raises nothing";
  // The writer's abort stops the image both sessions share, so the same write of 1 that raised
  // Done before now raises nothing.
  writer->abort(st);
  writer->writeU32(0x14, 1, false, st);
  EXPECT_EQ(0u, waiter->waitOnIrqs(kIrqDone, 0, &timedOut, again))
      << "an image that does not run raises nothing";
  EXPECT_TRUE(timedOut);
  EXPECT_CODE(0, st.code());
}

TEST(SimInterrupts, ContextsAndDeclaredBitsAreChecked) {
  Session s = openSession();
  ASSERT_TRUE(s);
  bool timedOut = false;
  Status none;
  s->waitOnIrqs(kIrqDone, 0, &timedOut, none);
  EXPECT_CODE(kSimStatusIrqContextNotReserved, none.code());
  Status unreserve;
  s->unreserveIrqContext(unreserve);
  EXPECT_CODE(kSimStatusIrqContextNotReserved, unreserve.code());

  Status st;
  // Reserved before the table runs, so that a missing context cannot hide the error each case is
  // after.
  EXPECT_NE(nullptr, s->reserveIrqContext(st));
  struct Case {
    const char* what;
    std::function<void(CallStatus*)> call;
    int32_t code;
  } cases[] = {
      {"undeclared bit", [&](CallStatus* c) { s->waitOnIrqs(1u << 4, 0, &timedOut, c); },
       kSimStatusUnknownIrq},
      {"no bits", [&](CallStatus* c) { s->waitOnIrqs(0, 0, &timedOut, c); },
       kSimStatusInvalidArgument},
      {"acknowledging an undeclared bit", [&](CallStatus* c) { s->acknowledgeIrqs(1u << 31, c); },
       kSimStatusUnknownIrq},
      {"NULL timed-out flag", [&](CallStatus* c) { s->waitOnIrqs(kIrqDone, 0, nullptr, c); },
       kSimStatusInvalidArgument},
  };
  for (const Case& c : cases) {
    // A fresh Status for each case keeps one refusal from showing up in the next.
    Status cs;
    c.call(cs);
    EXPECT_CODE(c.code, cs.code()) << c.what;
  }
  s->unreserveIrqContext(st);
  EXPECT_CODE(0, st.code());
}

TEST(SimInterrupts, ClosingTheObjectEndsAWaitForever) {
  Session s = openSession();
  Status st;
  s->reserveIrqContext(st);
  int32_t code = 1;
  // Fetched before the thread starts, so the thread never touches s while this one closes it.
  IFpgaSession3* raw = s.get();
  std::thread t([&] {
    Status ws;
    bool timedOut = false;
    // Nothing in this test raises Spare, so only the close can end this wait. If it did not, the
    // join below would hang.
    raw->waitOnIrqs(kIrqSpare, kForever, &timedOut, ws);
    code = ws.code();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  s.close();
  t.join();
  EXPECT_CODE(kSimStatusSessionClosed, code);
}

TEST(SimTargets, SessionsOnOneNameShareTheImage) {
  Session a = openSession(kFull, "sim0");
  Session b = openSession(kFull, "sim0");
  Session other = openSession(kFull, "sim1");
  ASSERT_TRUE(a && b && other);
  Status st;
  a->writeU32(kControlU32, 1234, false, st);
  EXPECT_EQ(1234u, b->readU32(kControlU32, false, st));
  EXPECT_EQ(0u, other->readU32(kControlU32, false, st)) << "another name is another target";

  // Data written to Input through one session comes back from Output through the other, in order,
  // so the FIFOs are shared as well as the registers.
  int32_t v[2] = {8, 9}, back[2] = {};
  bool t = false;
  a->writeFifoI32(kInput, v, 2, kForever, &t, nullptr, st);
  b->readFifoI32(kOutput, back, 2, kForever, &t, nullptr, st);
  ASSERT_CODE(0, st.code());
  EXPECT_EQ(8, back[0]);
  EXPECT_EQ(9, back[1]);

  b->abort(st);
  EXPECT_EQ(uint32_t{kSimImageAborted}, stateOf(a.get()));
  EXPECT_EQ(uint32_t{kSimImageRunning}, stateOf(other.get()));
}

TEST(SimTargets, AnotherImageWaitsUntilTheTargetIsFree) {
  const std::string otherImage = writeFile("other.json", bitfileText("", "0THER"));
  Session a = openSession(kFull, "sim0");
  ASSERT_TRUE(a);
  Session b = object("sim0");
  Status busy;
  b->open(otherImage.c_str(), nullptr, 0, busy);
  EXPECT_CODE(kSimStatusTargetBusy, busy.code());
  a.close();
  Status free;
  // The same object is used again: the busy refusal left it able to open, and the plain close of a
  // unloaded the first image.
  b->open(otherImage.c_str(), nullptr, 0, free);
  EXPECT_CODE(0, free.code());
}

TEST(SimTargets, TheLastCloseUnloadsTheImageUnlessAskedToKeepIt) {
  Status st;
  {
    Session a = openSession();
    a->writeU32(kControlU32, 55, false, st);
    EXPECT_CODE(0, a.close(kSimCloseKeepImage));
  }
  {
    // Opened without running, so the running state found below can only come from the kept image.
    // The plain close that follows is the last one and unloads it, which is why c then reads 0.
    Session b = openSession(kFull, "sim0", kSimOpenNoRun);
    EXPECT_EQ(55u, b->readU32(kControlU32, false, st)) << "the kept image kept its values";
    EXPECT_EQ(uint32_t{kSimImageRunning}, stateOf(b.get())) << "and its state";
    EXPECT_CODE(0, b.close());
  }
  Session c = openSession();
  EXPECT_EQ(0u, c->readU32(kControlU32, false, st)) << "a fresh image after an unload";
  EXPECT_CODE(0, st.code());
}

TEST(SimTargets, ResourceSessionsShareTheImageOfTheirParent) {
  Session parent = openSession();
  Status st;
  Session child(parent->createResourceSession(st));
  ASSERT_CODE(0, st.code());
  ASSERT_TRUE(child);
  child->writeU32(kControlU32, 31, false, st);
  EXPECT_EQ(31u, parent->readU32(kControlU32, false, st));
  Status none;
  EXPECT_EQ(nullptr, child->getTraditionalSession(0, none));
  EXPECT_CODE(kStatusNotSupported, none.code());
  // The parent goes first on purpose: the child must hold the image by itself.
  parent.close();
  EXPECT_EQ(31u, child->readU32(kControlU32, false, st)) << "the child keeps the image loaded";
  EXPECT_CODE(0, st.code());

  Session unopened = object();
  Status notOpen;
  EXPECT_EQ(nullptr, unopened->createResourceSession(notOpen));
  EXPECT_CODE(kSimStatusNotOpen, notOpen.code());
}

// The version a session object reports, and the operations it then refuses.
TEST(SimVersions, TheBitfileChoosesTheInterfaceVersion) {
  for (int version = 0; version <= 3; ++version) {
    // Each round has its own file, image text and target name, such as v2.json, V2 and versions2,
    // so no image of an earlier round is in the way.
    const std::string path =
        writeFile("v" + std::to_string(version) + ".json",
                  bitfileText("\"interfaceVersion\": " + std::to_string(version) +
                                  ", \"fifos\": [{\"name\": \"F\", \"number\": 0, \"direction\": "
                                  "\"targetToHost\", \"type\": \"Composite\", \"elementSize\": 4}]",
                              "V" + std::to_string(version)));
    const std::string resource = "versions" + std::to_string(version);
    Session s = object(resource.c_str());
    EXPECT_EQ(3, s->getInterfaceVersion()) << "nothing is loaded on a fresh target";
    Status st;
    s->open(path.c_str(), nullptr, 0, st);
    ASSERT_CODE(0, st.code()) << kavrelsim_lastErrorText();
    EXPECT_EQ(version, s->getInterfaceVersion());
    // Never opened: it learns the version from the target alone.
    Session second = object(resource.c_str());
    EXPECT_EQ(version, second->getInterfaceVersion())
        << "an object on a target with the image loaded reports the image's version";

    const int32_t refused = kStatusNotSupported;
    // One Status for each call, so a refusal of one cannot pass for a refusal of the next.
    Status property, state, composite;
    uint32_t depth = 0;
    s->getFifoProperty(0, kSimFifoPropertyDepth, 1, &depth, 4, property);
    s->getFpgaViState(state);
    uint32_t word = 0;
    bool t = false;
    s->readFifoComposite(0, &word, 4, 1, 0, &t, nullptr, composite);
    // Each operation has a lowest version: 1 for properties, 2 for the state, 3 for composite
    // transfers. With version 2 the first two return 0 and the composite read is refused.
    EXPECT_CODE(version >= 1 ? 0 : refused, property.code()) << version;
    EXPECT_CODE(version >= 2 ? 0 : refused, state.code()) << version;
    EXPECT_CODE(version >= 3 ? 0 : refused, composite.code()) << version;
  }
}

}  // namespace
