// The service double itself: what it records, how it answers, what it counts.
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <typeinfo>
#include <vector>

#include "errors/exception.h"
#include "tests/support/fake_services_fixture.h"

namespace kavrel_test {
namespace {

using trevo::CallStatus;

// The status carries over from call to call within a scenario, so a scenario that checks the code
// starts with one made here rather than with what an earlier one left.
CallStatus freshStatus() {
  return oxerr::makeShortStatus();
}

// Adds nothing to the fixture; googletest names a suite after the class given to TEST_F, so the
// class exists to give these tests a suite of their own.
class FakeServicesSelfTest : public FakeServicesTest {};

// ---- typed families --------------------------------------------------------------

// Drives the four register and four FIFO operations of one element type with the
// extreme values of its C type, so that a value squeezed through a narrower or
// unsigned path shows.
template <typename T, typename Ops>
void checkElementType(const std::string& name, FakeFpgaSession& s, Ops ops) {
  // The same lines run for each element type, so a failure would not tell which type it belongs to
  // without this name.
  SCOPED_TRACE(name);
  // lowest() rather than min(): for a floating-point type min() is the smallest positive normal
  // value, not the most negative one.
  for (const T v : {std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max()}) {
    CallStatus st = freshStatus();
    // A one-shot reply, used up by the read below, so the second round cannot be answered with the
    // value of the first.
    s.script("read" + name, Reply().returns(v));
    EXPECT_EQ(ops.read(0x7FFFFFFFu, true, &st), v);
    const RecordedCall read = s.lastCall("read" + name);
    EXPECT_EQ(read.u("offset"), 0x7FFFFFFFu);
    EXPECT_TRUE(read.b("flag"));

    ops.write(16, v, false, &st);
    const RecordedCall write = s.lastCall("write" + name);
    // A written value is recorded twice, as the argument "value" and as raw data bytes; both must
    // give back the same T.
    EXPECT_EQ(write.as<T>("value"), v);
    EXPECT_EQ(write.dataAs<T>(), std::vector<T>{v});
    EXPECT_FALSE(write.b("flag"));
  }

  // Arrays and FIFO reads are filled from the script, at most count elements;
  // writes record the elements handed in.
  const std::vector<T> values{std::numeric_limits<T>::max(), T{}, std::numeric_limits<T>::lowest()};
  // The ones are a marker for elements not written: none of the scripted values is 1 for an
  // integer type wider than one bit.
  std::vector<T> buffer(3, T{1});
  CallStatus st = freshStatus();
  s.script("readArray" + name, Reply().fill(values));
  // Three elements are scripted but there is room for two, so the fill must stop at the count. For
  // an 8-bit signed type the buffer becomes 127, 0, 1, the last being the marker.
  ops.readArray(4, buffer.data(), 2, false, &st);
  EXPECT_EQ(buffer, (std::vector<T>{values[0], values[1], T{1}}));
  ops.writeArray(4, values.data(), values.size(), true, &st);
  EXPECT_EQ(s.lastCall("writeArray" + name).dataAs<T>(), values);
  EXPECT_EQ(s.lastCall("writeArray" + name).u("count"), 3u);

  bool timedOut = false;
  // Starts at a value the script does not use, as timedOut starts at false, so that the checks
  // below can only pass when the call wrote both.
  size_t remaining = 99;
  buffer.assign(3, T{1});
  s.script("readFifo" + name, Reply().fill(values).outFlag(true).remaining(7));
  // The fifo number has its top bit set. makeArg widens a signed value through int64_t, so a
  // number that went through a signed 32-bit type would be recorded as 0xFFFFFFFF80000002 and not
  // match.
  ops.readFifo(0x80000002u, buffer.data(), 3, 250, &timedOut, &remaining, &st);
  EXPECT_EQ(buffer, values);
  EXPECT_TRUE(timedOut);
  EXPECT_EQ(remaining, 7u);
  EXPECT_EQ(s.lastCall("readFifo" + name).u("fifo"), 0x80000002u);
  EXPECT_EQ(s.lastCall("readFifo" + name).u("timeout"), 250u);

  // The null remaining pointer must be passed over by the call and still show in the record as a
  // null argument.
  ops.writeFifo(1, values.data(), values.size(), 0, &timedOut, nullptr, &st);
  EXPECT_EQ(s.lastCall("writeFifo" + name).dataAs<T>(), values);
  EXPECT_TRUE(s.lastCall("writeFifo" + name).isNull("remaining"));

  // Unscripted acquires give a region of the object that holds the request
  // (the sanitizer build checks the last element).
  T* elements = nullptr;
  size_t acquired = 0;
  ops.acquireRead(1, &elements, 5, 0, &timedOut, &acquired, &remaining, &st);
  // Has to be an ASSERT, because elements[4] is written below.
  ASSERT_NE(elements, nullptr);
  EXPECT_EQ(acquired, 5u);
  elements[4] = values[0];
  T marker{};
  // The scripted region and number win over the request: the call asks for 5 elements, yet gets
  // the address of marker and an acquired count of 1.
  s.script("acquireFifoWriteElements" + name, Reply().elements(&marker).acquired(1));
  ops.acquireWrite(1, &elements, 5, 0, &timedOut, &acquired, &remaining, &st);
  EXPECT_EQ(elements, &marker);
  EXPECT_EQ(acquired, 1u);
  EXPECT_EQ(st.code, 0);
}

TEST_F(FakeServicesSelfTest, EveryElementTypeRecordsAndAnswersInItsOwnType) {
  // One session serves all the types. Their scripts and records do not mix, because the operation
  // names they are kept under end in the type's name.
  FakeFpgaSession s(3);
// The operations are separate methods with the type's name in theirs, which a template cannot
// spell. Token pasting wraps them in an Ops struct with uniform names, and #Name yields the same
// suffix as text for the script and log lookups. The braces give each expansion its own scope, so
// that Ops can be defined again for the next type.
#define KAVREL_TEST_ELEMENT_(Name, CType)                                                     \
  {                                                                                           \
    struct Ops {                                                                              \
      FakeFpgaSession& s;                                                                     \
      CType read(uint32_t o, bool f, CallStatus* st) { return s.read##Name(o, f, st); }       \
      void write(uint32_t o, CType v, bool f, CallStatus* st) { s.write##Name(o, v, f, st); } \
      void readArray(uint32_t o, CType* a, size_t n, bool f, CallStatus* st) {                \
        s.readArray##Name(o, a, n, f, st);                                                    \
      }                                                                                       \
      void writeArray(uint32_t o, const CType* a, size_t n, bool f, CallStatus* st) {         \
        s.writeArray##Name(o, a, n, f, st);                                                   \
      }                                                                                       \
      void readFifo(uint32_t q, CType* d, size_t n, uint32_t t, bool* to, size_t* r,          \
                    CallStatus* st) {                                                         \
        s.readFifo##Name(q, d, n, t, to, r, st);                                              \
      }                                                                                       \
      void writeFifo(uint32_t q, const CType* d, size_t n, uint32_t t, bool* to, size_t* r,   \
                     CallStatus* st) {                                                        \
        s.writeFifo##Name(q, d, n, t, to, r, st);                                             \
      }                                                                                       \
      void acquireRead(uint32_t q, CType** e, size_t n, uint32_t t, bool* to, size_t* a,      \
                       size_t* r, CallStatus* st) {                                           \
        s.acquireFifoReadElements##Name(q, e, n, t, to, a, r, st);                            \
      }                                                                                       \
      void acquireWrite(uint32_t q, CType** e, size_t n, uint32_t t, bool* to, size_t* a,     \
                        size_t* r, CallStatus* st) {                                          \
        s.acquireFifoWriteElements##Name(q, e, n, t, to, a, r, st);                           \
      }                                                                                       \
    };                                                                                        \
    checkElementType<CType>(#Name, s, Ops{s});                                                \
  }
  KAVREL_FOR_EACH_ELEMENT_TYPE(KAVREL_TEST_ELEMENT_)
#undef KAVREL_TEST_ELEMENT_
}

// ---- scripting -------------------------------------------------------------------

TEST_F(FakeServicesSelfTest, OneShotRepliesComeBeforePersistentOnesAndObjectsBeforeGlobal) {
  FakeFpgaSession s(3);
  FakeFpgaSession other(3);
  // Four replies compete for one operation. The object's one-shot replies go first in the order
  // they were scripted (3, then 4), then its persistent one (2). The global reply (1) reaches only
  // the other object, which has no script of its own.
  fakes().scriptAlways("readU32", Reply().returns(1u));
  s.scriptAlways("readU32", Reply().returns(2u));
  s.script("readU32", Reply().returns(3u));
  s.script("readU32", Reply().returns(4u).status(61003));
  CallStatus st = freshStatus();
  EXPECT_EQ(s.readU32(0, false, &st), 3u);
  EXPECT_EQ(st.code, 0);
  EXPECT_EQ(s.readU32(0, false, &st), 4u);
  // A positive code is a warning and not an error, so the value comes back along with it.
  EXPECT_EQ(st.code, 61003);
  EXPECT_EQ(s.readU32(0, false, &st), 2u);
  // The code is stored on every call, success included, so the 61003 of the previous call is
  // replaced by 0.
  EXPECT_EQ(st.code, 0);
  EXPECT_EQ(other.readU32(0, false, &st), 1u);
  // Counts asked of an object cover that object alone, while those asked of fakes() cover both: 3
  // + 1 = 4.
  EXPECT_EQ(s.count("readU32"), 3u);
  EXPECT_EQ(other.count("readU32"), 1u);
  EXPECT_EQ(fakes().count("readU32"), 4u);
}

TEST_F(FakeServicesSelfTest, DefaultOutputsOnlyOnSuccessScriptedOutputsAlways) {
  FakeFpgaSession s(3);
  CallStatus st = freshStatus();
  size_t depth = 1;
  s.configureFifo(2, 64, &depth, &st);
  // Nothing is scripted, so the default applies: the depth asked for is reported as the actual
  // one.
  EXPECT_EQ(depth, 64u);

  // A failure writes nothing it was not told to.
  depth = 1;
  s.script("configureFifo", Reply().status(-61024));
  s.configureFifo(2, 64, &depth, &st);
  EXPECT_EQ(st.code, -61024);
  EXPECT_EQ(depth, 1u);

  int32_t marker = 0;
  // Points at a real object rather than null, so that an output left alone can be told from one
  // set to null.
  int32_t* elements = &marker;
  size_t acquired = 9, remaining = 9;
  bool timedOut = false;
  // Only the flag and the remaining count are scripted. They are written in spite of the negative
  // code, while acquired stays 9 and elements keeps pointing at marker, because defaults need a
  // success.
  s.script("acquireFifoReadElementsI32", Reply().status(-50400).outFlag(true).remaining(5));
  s.acquireFifoReadElementsI32(0, &elements, 4, 0, &timedOut, &acquired, &remaining, &st);
  EXPECT_EQ(st.code, -50400);
  EXPECT_TRUE(timedOut);
  EXPECT_EQ(remaining, 5u);
  EXPECT_EQ(acquired, 9u);
  EXPECT_EQ(elements, &marker);

  // NULL out-pointers are passed over.
  s.script("readFifoU8", Reply().outFlag(true).remaining(3).fill({uint8_t{1}}));
  // One byte is scripted for a null buffer with room for 0 elements; the fill is limited by the
  // capacity, so nothing is copied.
  s.readFifoU8(0, nullptr, 0, 0, nullptr, nullptr, &st);
  EXPECT_EQ(st.code, 0);

  // A failing object query returns nothing unless told to.
  s.script("getTraditionalSession", Reply().status(-63193));
  EXPECT_EQ(s.getTraditionalSession(0, &st), nullptr);
  // outputsOnError turns the defaults on although the code is negative, so the session's own
  // traditional object is handed out.
  s.script("getTraditionalSession", Reply().status(-63193).outputsOnError());
  trevo::ITraditionalSession* t = s.getTraditionalSession(0, &st);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t, s.traditional());
  // One and not two: the first query failed and returned null, so it handed out nothing to count.
  EXPECT_EQ(fakes().live().traditional, 1u);
  t->release();
  EXPECT_EQ(fakes().live().traditional, 0u);
  EXPECT_EQ(fakes().lastCall("ITraditionalSession::release").target, t);
}

TEST_F(FakeServicesSelfTest, RecordsTextPointersAndPropertyBytes) {
  FakeFpgaSession s(1);
  CallStatus st = freshStatus();
  s.open("image.bit", nullptr, 0x80000001u, &st);
  const RecordedCall open = s.lastCall("open");
  EXPECT_EQ(open.s("bitfile"), "image.bit");
  EXPECT_TRUE(open.isNull("signature"));
  EXPECT_EQ(open.s("signature"), "<null>");
  EXPECT_EQ(open.u("attribute"), 0x80000001u);

  const int64_t value = -3;
  s.setFifoProperty(1, 7, 4, &value, sizeof value, &st);
  const RecordedCall set = s.lastCall("setFifoProperty");
  // The address and the bytes behind it are recorded separately. The copy is what lets a test look
  // at the data after the caller's variable has changed or gone.
  EXPECT_EQ(set.p("value"), &value);
  EXPECT_EQ(set.i("typeCode"), 4);
  EXPECT_EQ(set.dataAs<int64_t>(), std::vector<int64_t>{-3});

  uint64_t got = 0;
  // The script holds 16 bytes and the caller has room for 8, so only the first number may arrive;
  // copying the second would write past got.
  s.script("getFifoProperty", Reply().fill({uint64_t{0x1122334455667788u}, uint64_t{1}}));
  s.getFifoProperty(1, 7, 2, &got, sizeof got, &st);
  EXPECT_EQ(got, 0x1122334455667788u);

  // The largest pointer-sized value shows that the argument is recorded at full width.
  s.clientFunctionCall(1, 2, 3, 4, 5, UINTPTR_MAX, &st);
  EXPECT_EQ(s.lastCall("clientFunctionCall").u("f"), static_cast<uint64_t>(UINTPTR_MAX));
  // An unknown argument of a recorded call and a call that was not made are told apart by type.
  // std::out_of_range derives from std::logic_error, so the first check has to name the narrower
  // type.
  EXPECT_THROW(s.lastCall("clientFunctionCall").u("g"), std::out_of_range);
  EXPECT_THROW(s.lastCall("download"), std::logic_error);
}

// Each kind of exception an operation can be scripted to throw, caught as the
// library's handler ladder would catch it.
TEST_F(FakeServicesSelfTest, ThrowsEachScriptedKind) {
  FakeFpgaSession s(3);
  struct Case {
    Throw kind;
    const char* caught;
  };
  const Case cases[] = {
      {Throw::kError, "oxerr"},
      {Throw::kBadAlloc, "bad_alloc"},
      {Throw::kInvalidArgument, "invalid_argument"},
      {Throw::kBadCast, "bad_cast"},
      {Throw::kSystemError, "system_error"},
      {Throw::kRuntimeError, "std::exception"},
      {Throw::kNonStd, "other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caught);
    // The status code and the thrown code differ, so that the checks can tell which way each one
    // came.
    s.script("reset", Reply().status(-5).throws(c.kind, -61141));
    CallStatus st = freshStatus();
    std::string caught = "nothing";
    int32_t code = 0;
    try {
      s.reset(&st);
    } catch (const oxerr::ExceptionBase& e) {
      caught = "oxerr";
      code = e.code();
    } catch (const std::bad_alloc&) {
      caught = "bad_alloc";
    } catch (const std::invalid_argument&) {
      caught = "invalid_argument";
    } catch (const std::bad_cast&) {
      caught = "bad_cast";
    } catch (const std::system_error&) {
      caught = "system_error";
    } catch (const std::exception&) {
      caught = "std::exception";
    } catch (...) {
      caught = "other";
    }
    EXPECT_EQ(caught, c.caught);
    // The standard exceptions carry no such code, so code stays 0 for them.
    if (c.kind == Throw::kError) {
      EXPECT_EQ(code, -61141);
    }
    EXPECT_EQ(st.code, -5);  // the status is stored before the throw
    // An endSeq of 0 means the call is still running, so this shows that a call left by an
    // exception is closed in the log too.
    EXPECT_NE(s.lastCall("reset").endSeq, 0u);
  }
}

// ---- handles and live objects -------------------------------------------------------

TEST_F(FakeServicesSelfTest, HandlesTakeTheLowestFreeSlotWithAFreshNonZeroTag) {
  uint32_t a = 0, b = 0, c = 0;
  ASSERT_EQ(trevosession_GetSessionHandle(&a), 0);
  ASSERT_EQ(trevosession_GetSessionHandle(&b), 0);
  EXPECT_EQ(trevo::handleSlot(a), 0u);
  EXPECT_EQ(trevo::handleSlot(b), 1u);
  EXPECT_NE(trevo::handleTag(a), 0u);
  EXPECT_EQ(fakes().lastCall("trevosession_GetSessionHandle").u("handed"), b);

  // Slot 0 is freed while b keeps slot 1. The next handle must therefore go back to slot 0 and not
  // on to slot 2, and its new tag keeps it from equalling the handle a that was given back.
  ASSERT_EQ(trevosession_ReleaseSessionHandle(a), 0);
  ASSERT_EQ(trevosession_GetSessionHandle(&c), 0);
  EXPECT_EQ(trevo::handleSlot(c), 0u);
  EXPECT_NE(trevo::handleTag(c), 0u);
  EXPECT_NE(trevo::handleTag(c), trevo::handleTag(a));

  // Scripted: a chosen handle, flag bits, a failure that stores nothing.
  const uint32_t chosen = FakeServices::makeHandle(17, 5);
  // The three replies are used in this order, by the requests for d, e and f.
  fakes().script("trevosession_GetSessionHandle", Reply().returns(chosen));
  fakes().script("trevosession_GetSessionHandle", Reply().handleBits(0x4000));
  fakes().script("trevosession_GetSessionHandle", Reply().status(-52000));
  uint32_t d = 0, e = 0, f = 7;
  EXPECT_EQ(trevosession_GetSessionHandle(&d), 0);
  EXPECT_EQ(d, chosen);
  EXPECT_EQ(trevosession_GetSessionHandle(&e), 0);
  // c and b hold slots 0 and 1, so 2 is the lowest free one; the flag bit scripted for e does not
  // disturb its slot or tag.
  EXPECT_EQ(trevo::handleSlot(e), 2u);
  EXPECT_EQ(e & 0x4000, 0x4000u);
  EXPECT_NE(trevo::handleTag(e), 0u);
  EXPECT_EQ(trevosession_GetSessionHandle(&f), -52000);
  EXPECT_EQ(f, 7u);
  // These are b, c, d and e: a was given back and the request for f failed.
  EXPECT_EQ(fakes().live().handles, 4u);

  for (uint32_t h : {b, c, d, e}) EXPECT_EQ(trevosession_ReleaseSessionHandle(h), 0);
  EXPECT_EQ(fakes().live().handles, 0u);
  EXPECT_TRUE(fakes().anomalies().empty());
  // The release still answers 0; the misuse shows only in the list of anomalies.
  EXPECT_EQ(trevosession_ReleaseSessionHandle(b), 0);  // a second release
  EXPECT_EQ(fakes().anomalies().size(), 1u);
  allowAnomalies();
}

TEST_F(FakeServicesSelfTest, CountsObjectsUntilGivenBackAndNotesMisuse) {
  // Host: the block size and the host's own status.
  trevo::IHost* host = nullptr;
  // Differs from the default of 16, so the answer to the query proves that the setting is used.
  fakes().setBlockSize(4);
  ASSERT_EQ(trevodevenum_getHost(0, &host), 0);
  ASSERT_NE(host, nullptr);
  CallStatus st = freshStatus();
  EXPECT_EQ(host->query(trevo::kHostQueryTableBlockSize, &st), 4u);
  fakes().script("IHost::query", Reply().status(-52008));
  host->query(trevo::kHostQueryTableBlockSize, &st);
  EXPECT_EQ(st.code, -52008);
  EXPECT_EQ(fakes().live().hosts, 1u);
  host->release();

  // Sessions: prepared ones first, then new ones; release and close give back.
  auto prepared = fakes().prepareSession(0);
  trevo::IFpgaSession* first = nullptr;
  trevo::IFpgaSession* second = nullptr;
  ASSERT_EQ(trevodevenum_getFpgaSession("fake0", 1, &first), 0);
  EXPECT_EQ(first, prepared.get());
  EXPECT_EQ(first->getInterfaceVersion(), 0);
  EXPECT_EQ(fakes().lastCall("trevodevenum_getFpgaSession").s("resource"), "fake0");
  EXPECT_EQ(fakes().lastCall("trevodevenum_getFpgaSession").i("reserved"), 1);
  // The prepared session is used up, so this one is new and has the default version.
  ASSERT_EQ(TrevoSrv_open_IFpgaSession("fake1", 0x10001, &second), 0);
  EXPECT_EQ(second->getInterfaceVersion(), 3);
  EXPECT_EQ(fakes().lastCall("TrevoSrv_open_IFpgaSession").u("handle"), 0x10001u);
  trevo::IFpgaSession* child = second->createResourceSession(&st);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(fakes().live().sessions, 3u);

  // A failing open hands out nothing.
  trevo::IFpgaSession* none = nullptr;
  fakes().script("trevodevenum_getFpgaSession", Reply().status(-63040));
  EXPECT_EQ(trevodevenum_getFpgaSession("fake2", 1, &none), -63040);
  EXPECT_EQ(none, nullptr);

  ASSERT_EQ(TrevoSrv_populate_traditionalSession(0x10001, nullptr), 0);
  EXPECT_EQ(fakes().live().populated, 1u);
  TrevoSrv_unpopulate_traditionalSession(0x10001);

  first->release();
  // close gives the object up just as release does, so no release follows. The child was created
  // through this session but is counted on its own and needs its own release.
  second->close(0, &st);
  child->release();
  EXPECT_TRUE(fakes().live().none()) << fakes().live().describe();
  EXPECT_EQ(prepared->state(), FakeFpgaSession::State::kReleased);
  EXPECT_TRUE(fakes().anomalies().empty());

  // Misuse: use after close, a second release, a host query after release, an
  // operation the version lacks.
  second->abort(&st);
  first->release();
  host->query(trevo::kHostQueryTableBlockSize, &st);
  FakeFpgaSession v1(1), v7(7);
  // A version above 3 counts as 3, which is enough for getFpgaViState.
  EXPECT_EQ(v7.effectiveVersion(), 3);
  v7.getFpgaViState(&st);
  v1.commitFifoConfiguration(0, &st);
  // The three are the abort, the second release and the host query. The calls on v7 and v1 above
  // add none, as their versions suffice; getFpgaViState on v1 below adds the fourth.
  EXPECT_EQ(fakes().anomalies().size(), 3u);
  v1.getFpgaViState(&st);
  EXPECT_EQ(fakes().anomalies().size(), 4u);
  allowAnomalies();
}

// ---- threads ---------------------------------------------------------------------------

TEST_F(FakeServicesSelfTest, GateHoldsThreadsInsideAndTheLogOrdersThem) {
  FakeFpgaSession s(3);
  auto gate = std::make_shared<Gate>();
  // Persistent, since three threads each take a reply from it.
  s.scriptAlways("waitOnIrqs", Reply().blockOn(gate).returns(0x5u));
  std::vector<std::thread> waiters;
  // Sized before the threads start, so that each writes to its own element and the vector is not
  // reallocated under them.
  std::vector<uint32_t> asserted(3, 0);
  for (size_t k = 0; k < 3; ++k) {
    // k is captured by value, because the loop changes it while the threads run.
    waiters.emplace_back([&, k] {
      CallStatus st = freshStatus();
      bool timedOut = true;
      asserted[k] = s.waitOnIrqs(1, 1000, &timedOut, &st);
    });
  }
  // Without this wait the checks below would race with threads that have not reached the gate.
  ASSERT_TRUE(gate->waitForArrivals(3));
  EXPECT_EQ(gate->inside(), 3);
  for (const RecordedCall& c : s.calls("waitOnIrqs")) EXPECT_EQ(c.endSeq, 0u);
  // Other threads keep using the double while those are held.
  CallStatus st = freshStatus();
  // Would hang if a call held at the gate kept the double's lock, because the gate opens only
  // after this returns.
  s.abort(&st);
  gate->open();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(asserted, (std::vector<uint32_t>{5, 5, 5}));
  // A second abort, made after the join: starts and ends are numbered from one sequence, so its
  // start must come after the end of all three waits. The first abort ran while they were still
  // inside.
  s.abort(&st);
  const RecordedCall last = s.lastCall("abort");
  for (const RecordedCall& c : s.calls("waitOnIrqs")) {
    EXPECT_NE(c.endSeq, 0u);
    EXPECT_GT(last.seq, c.endSeq);
  }
}

// ---- through the library ------------------------------------------------------------

TEST_F(FakeServicesSelfTest, OpenSessionHelperOpensThroughTheLibrary) {
  const OpenedSession opened = openSession(2, 0x4000);
  ASSERT_NE(opened.handle, 0u);
  EXPECT_EQ(opened.handle & 0x4000, 0x4000u);
  EXPECT_EQ(opened.fake->state(), FakeFpgaSession::State::kHeld);
  EXPECT_EQ(opened.fake->lastCall("open").s("bitfile"), "fake.bitfile");
  // The traditional session is populated under the same handle the caller got, flag bit included.
  EXPECT_EQ(fakes().lastCall("TrevoSrv_populate_traditionalSession").u("handle"), opened.handle);

  // Scripted on the object behind the handle; the negative value shows that the sign survives the
  // way through the library.
  opened.fake->script("readI16", Reply().returns(-2));
  int16_t value = 0;
  EXPECT_STATUS(kStatusSuccess, KavrelDll_ReadI16(opened.handle, 3, &value));
  EXPECT_EQ(value, -2);

  // The double's exceptions are caught by the library's handlers, though they
  // come from another binary.
  opened.fake->script("readI16", Reply().throws(Throw::kError, -61141));
  EXPECT_STATUS(-61141, KavrelDll_ReadI16(opened.handle, 3, &value));
  // A bad_cast brings no code of its own, so the library chooses the status, whereas the scripted
  // error above passed its own code on.
  opened.fake->script("readI16", Reply().throws(Throw::kBadCast));
  EXPECT_STATUS(kStatusTypeMismatch, KavrelDll_ReadI16(opened.handle, 3, &value));

  EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(opened.handle, 0));
  EXPECT_EQ(opened.fake->state(), FakeFpgaSession::State::kClosed);
  expectNothingLive();
}

}  // namespace
}  // namespace kavrel_test
