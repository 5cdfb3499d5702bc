// The fake session object: every operation records its call and answers as
// scripted. The typed families are generated from the element-type list.
#include <atomic>
#include <stdexcept>

#include "tests/support/fake_services_internal.h"

namespace kavrel_test {

using trevo::CallStatus;

namespace {

// Numbers the texts from 1, so two sessions never share one and a test can tell whose contents
// came back. The counter is atomic because sessions may be constructed on several threads.
std::string newBitfileText() {
  static std::atomic<unsigned> counter{0};
  return "<fake bitfile " + std::to_string(++counter) + "/>";
}

}  // namespace

// Keeps the version as given, even one outside 0 to 3; effectiveVersion() does the mapping.
FakeFpgaSession::FakeFpgaSession(int32_t version) : version_(version), bitfile_(newBitfileText()) {}

// Drops the replies filed under this address, or a later session allocated at the same address
// would inherit them. The mutex is not recursive, so a session must not be destroyed by a thread
// that already holds it. Log entries that name this object are left in place.
FakeFpgaSession::~FakeFpgaSession() {
  FakeServicesImpl& s = impl();
  std::lock_guard<std::mutex> lock(s.m);
  s.perObject.erase(this);
}

// 0, 1 and 2 stand for themselves; any other value, such as -1 or 7, counts as 3.
// getInterfaceVersion() works from the raw value instead.
int32_t FakeFpgaSession::effectiveVersion() const {
  return version_ == 0 || version_ == 1 || version_ == 2 ? version_ : 3;
}

// Appends to the queue for op, so several replies scripted for one operation keep the order in
// which they were scripted.
void FakeFpgaSession::script(const std::string& op, Reply reply) {
  FakeServicesImpl& s = impl();
  std::lock_guard<std::mutex> lock(s.m);
  s.perObject[this].once[op].push_back(std::move(reply));
}

// Overwrites: a second call for the same op replaces the earlier reply, where script() would add
// to a queue. The two kinds are stored apart, so neither call disturbs the other's replies.
void FakeFpgaSession::scriptAlways(const std::string& op, Reply reply) {
  FakeServicesImpl& s = impl();
  std::lock_guard<std::mutex> lock(s.m);
  s.perObject[this].always[op] = std::move(reply);
}

// Copies the matching entries under the lock, in log order. The result is a snapshot: calls made
// afterwards by other threads do not appear in it. Matching is by object address, so calls on a
// child session are not included in its parent's list.
std::vector<RecordedCall> FakeFpgaSession::calls() const {
  FakeServicesImpl& s = impl();
  std::lock_guard<std::mutex> lock(s.m);
  std::vector<RecordedCall> out;
  for (const RecordedCall& c : s.log) {
    if (c.target == this) out.push_back(c);
  }
  return out;
}

// Takes no lock of its own, since calls() has done so. Moving out of the loop variable is fine
// because the entries are a private copy, not the shared log.
std::vector<RecordedCall> FakeFpgaSession::calls(const std::string& op) const {
  std::vector<RecordedCall> out;
  for (RecordedCall& c : calls()) {
    if (c.op == op) out.push_back(std::move(c));
  }
  return out;
}

// Throws when op was not called, because back() on an empty vector is undefined. The message lists
// the calls of the fakes, which shows a misspelt op name at once. The entry is returned by value
// and stays valid after later calls.
RecordedCall FakeFpgaSession::lastCall(const std::string& op) const {
  std::vector<RecordedCall> mine = calls(op);
  if (mine.empty()) {
    throw std::logic_error("no call of " + op + " on this session object; all calls were:\n" +
                           fakes().describeCalls());
  }
  return mine.back();
}

// Gives 0 for an operation that was not called, so unlike lastCall() it suits a check that
// something did not happen.
size_t FakeFpgaSession::count(const std::string& op) const {
  return calls(op).size();
}

FakeFpgaSession::State FakeFpgaSession::state() const {
  std::lock_guard<std::mutex> lock(impl().m);
  return state_;
}

// This is the object made by the latest getTraditionalSession() that created one. A pointer
// supplied by a scripted result is not stored here, and a later creation replaces the value, while
// the earlier object stays in the services' list.
FakeTraditionalSession* FakeFpgaSession::traditional() const {
  std::lock_guard<std::mutex> lock(impl().m);
  return traditional_;
}

// Returns the newest region if it is big enough, else adds a larger one. Two calls with small
// sizes therefore get the same memory, and the second user sees what the first wrote. The units
// are std::max_align_t so that the start is aligned for any scalar element type.
void* FakeFpgaSession::region(size_t bytes) {
  std::lock_guard<std::mutex> lock(impl().m);
  // The empty() test covers a first request for 0 bytes, which would otherwise reach back() on an
  // empty vector.
  if (regions_.empty() || bytes > regionBytes_) {
    // Earlier regions stay allocated: a caller may still hold them.
    const size_t units = bytes / sizeof(std::max_align_t) + 1;
    // The added unit rounds up and keeps the array from having length 0. With a 32-byte
    // std::max_align_t, 100 bytes give 100 / 32 + 1 = 4 units, or 128 bytes; a later request for
    // 128 reuses them and one for 129 adds a region of 160. A new region starts zeroed.
    regions_.push_back(std::make_unique<std::max_align_t[]>(units));
    regionBytes_ = units * sizeof(std::max_align_t);
  }
  return regions_.back().get();
}

// ---- object ------------------------------------------------------------------------

int32_t FakeFpgaSession::getInterfaceVersion() {
  // The operations below keep this order: build the Invocation with the op name that tests script
  // by, add arguments and version needs, call enter(), and touch results and out parameters after
  // that. The status is null here because the interface method has none.
  Invocation call(this, "getInterfaceVersion", nullptr);
  call.enter();
  return call.result<int32_t>(version_);
}

// A scripted result takes precedence and is returned as it is, even when null. Without one, a
// successful call makes a new traditional session, and a failed call returns null.
trevo::ITraditionalSession* FakeFpgaSession::getTraditionalSession(int32_t reserved,
                                                                   CallStatus* status) {
  Invocation call(this, "getTraditionalSession", status);
  call.arg("reserved", reserved);
  call.enter();
  trevo::ITraditionalSession* object = nullptr;
  // Tested before success, so that a scripted pointer does not also create an object that nobody
  // asked for.
  if (call.hasResult()) {
    object = call.result<trevo::ITraditionalSession*>(nullptr);
  } else if (call.succeeded()) {
    FakeServicesImpl& s = impl();
    std::lock_guard<std::mutex> lock(s.m);
    // The services' list owns the object, so it outlives this session. Growth of the list moves
    // the unique_ptrs and not the objects, which keeps raw pointers handed out earlier valid.
    s.traditionals.push_back(std::make_unique<FakeTraditionalSession>());
    traditional_ = s.traditionals.back().get();
    object = traditional_;
  }
  call.note("object", object);
  return object;
}

// Follows the same three-way choice as getTraditionalSession(): scripted result, new object on
// success, null on failure.
trevo::IFpgaSession* FakeFpgaSession::createResourceSession(CallStatus* status) {
  Invocation call(this, "createResourceSession", status);
  call.enter();
  trevo::IFpgaSession* object = nullptr;
  if (call.hasResult()) {
    object = call.result<trevo::IFpgaSession*>(nullptr);
  } else if (call.succeeded()) {
    // Passes the raw version_, so the child reports the same interface version as its parent, even
    // an odd one such as 7.
    object = impl().handOut(version_).get();
  }
  call.note("object", object);
  return object;
}

void FakeFpgaSession::open(const char* bitfile, const char* signature, uint32_t attribute,
                           CallStatus* status) {
  // Neither string is used to load anything: getBitfileContents() keeps answering with the text
  // made at construction, whatever path is given here.
  Invocation call(this, "open", status);
  call.arg("bitfile", bitfile).arg("signature", signature).arg("attribute", attribute);
  call.enter();
}

void FakeFpgaSession::close(uint32_t attribute, CallStatus* status) {
  Invocation call(this, "close", status);
  // Names the state to give up before enter(), as release() does. The two use different states, so
  // state() can tell a closed session from a released one.
  call.arg("attribute", attribute).givesUp(State::kClosed);
  call.enter();
}

void FakeFpgaSession::release() {
  // There is no status parameter, so a caller of release() has no way to learn of a failure.
  Invocation call(this, "release", nullptr);
  call.givesUp(State::kReleased);
  call.enter();
}

// ---- registers ---------------------------------------------------------------------

#define KAVREL_FAKE_REGISTER_OPS_(Name, CType)                                                     \
  CType FakeFpgaSession::read##Name(uint32_t offset, bool flag, CallStatus* status) {              \
    Invocation call(this, "read" #Name, status);                                                   \
    call.arg("offset", offset).arg("flag", flag);                                                  \
    call.enter();                                                                                  \
    return call.result<CType>(CType{});                                                            \
  }                                                                                                \
  void FakeFpgaSession::write##Name(uint32_t offset, CType value, bool flag, CallStatus* status) { \
    Invocation call(this, "write" #Name, status);                                                  \
    call.arg("offset", offset).arg("value", value).arg("flag", flag).data(&value, sizeof value);   \
    call.enter();                                                                                  \
  }                                                                                                \
  void FakeFpgaSession::readArray##Name(uint32_t offset, CType* array, size_t count, bool flag,    \
                                        CallStatus* status) {                                      \
    Invocation call(this, "readArray" #Name, status);                                              \
    call.arg("offset", offset).arg("array", array).arg("count", count).arg("flag", flag);          \
    call.enter();                                                                                  \
    call.fillInto(array, count * sizeof(CType));                                                   \
  }                                                                                                \
  void FakeFpgaSession::writeArray##Name(uint32_t offset, const CType* array, size_t count,        \
                                         bool flag, CallStatus* status) {                          \
    Invocation call(this, "writeArray" #Name, status);                                             \
    call.arg("offset", offset).arg("array", array).arg("count", count).arg("flag", flag);          \
    call.data(array, count * sizeof(CType));                                                       \
    call.enter();                                                                                  \
  }
// Expands to four methods per element type: read, write, readArray and writeArray. The op name is
// the prefix joined to the list's Name, so a type named X is scripted as "readArrayX". Sizes are
// in bytes, count * sizeof(CType): four int16_t make 8. Writes hand over their data before
// enter(), while reads fill the caller's array after it, so the reply is settled by then. A single
// write records its value both as an argument and as bytes.
KAVREL_FOR_EACH_ELEMENT_TYPE(KAVREL_FAKE_REGISTER_OPS_)
#undef KAVREL_FAKE_REGISTER_OPS_

// ---- image -------------------------------------------------------------------------

void FakeFpgaSession::download(bool* sessionLost, CallStatus* status) {
  Invocation call(this, "download", status);
  call.arg("sessionLost", sessionLost);
  call.enter();
  // What was passed as an argument above is the pointer; the bool behind it is dealt with here,
  // once the call has been entered.
  call.outFlag(sessionLost);
}

void FakeFpgaSession::reset(CallStatus* status) {
  // Unlike close(), reset() and abort() name no state to give up, so the session stays usable
  // after them.
  Invocation call(this, "reset", status);
  call.enter();
}

void FakeFpgaSession::abort(CallStatus* status) {
  Invocation call(this, "abort", status);
  call.enter();
}

void FakeFpgaSession::run(uint32_t attribute, bool* alreadyRunning, CallStatus* status) {
  Invocation call(this, "run", status);
  call.arg("attribute", attribute).arg("alreadyRunning", alreadyRunning);
  call.enter();
  // No running state is kept in this method: a second run() does not by itself set alreadyRunning,
  // and a test that wants the flag has to script it.
  call.outFlag(alreadyRunning);
}

// ---- interrupts ----------------------------------------------------------------------

void* FakeFpgaSession::reserveIrqContext(CallStatus* status) {
  Invocation call(this, "reserveIrqContext", status);
  call.enter();
  // The default context is null, so a test that needs to recognise its context later has to script
  // a pointer.
  return call.result<void*>(nullptr);
}

void FakeFpgaSession::unreserveIrqContext(CallStatus* status) {
  Invocation call(this, "unreserveIrqContext", status);
  call.enter();
}

uint32_t FakeFpgaSession::waitOnIrqs(uint32_t irqs, uint32_t timeout, bool* timedOut,
                                     CallStatus* status) {
  // The timeout is just another argument here. Both timedOut and the returned mask come from the
  // reply and are not worked out from irqs, so a test can script a mask that was not asked for.
  // The default mask is 0, meaning no interrupt asserted.
  Invocation call(this, "waitOnIrqs", status);
  call.arg("irqs", irqs).arg("timeout", timeout).arg("timedOut", timedOut);
  call.enter();
  call.outFlag(timedOut);
  return call.result<uint32_t>(0);
}

void FakeFpgaSession::acknowledgeIrqs(uint32_t irqs, CallStatus* status) {
  // The mask is not checked against an earlier waitOnIrqs(), as the session keeps no set of
  // pending interrupts.
  Invocation call(this, "acknowledgeIrqs", status);
  call.arg("irqs", irqs);
  call.enter();
}

// ---- FIFO control --------------------------------------------------------------------

void FakeFpgaSession::configureFifo(uint32_t fifo, size_t depth, size_t* actualDepth,
                                    CallStatus* status) {
  Invocation call(this, "configureFifo", status);
  call.arg("fifo", fifo).arg("depth", depth).arg("actualDepth", actualDepth);
  call.enter();
  // The requested depth is the default answer: asking for 1000 yields 1000 unless the reply
  // carries another depth. A test of rounding by the driver has to script the rounded value.
  call.out(actualDepth, call.actualDepth(), depth);
}

void FakeFpgaSession::startFifo(uint32_t fifo, CallStatus* status) {
  // Start and stop are not paired up: the method does not look at whether the FIFO was already
  // started, so order is for the test to check in calls().
  Invocation call(this, "startFifo", status);
  call.arg("fifo", fifo);
  call.enter();
}

void FakeFpgaSession::stopFifo(uint32_t fifo, CallStatus* status) {
  Invocation call(this, "stopFifo", status);
  call.arg("fifo", fifo);
  call.enter();
}

// ---- FIFO data -------------------------------------------------------------------------

// The arguments every FIFO transfer records, typed or Composite.
#define KAVREL_FAKE_TRANSFER_ARGS_(buffer) \
  call.arg("fifo", fifo)                   \
      .arg(#buffer, buffer)                \
      .arg("count", count)                 \
      .arg("timeout", timeout)             \
      .arg("timedOut", timedOut)

// The acquires of one direction, of an element type and Composite.
#define KAVREL_FAKE_ACQUIRE_(Direction, Name, CType)                                            \
  void FakeFpgaSession::acquireFifo##Direction##Elements##Name(                                 \
      uint32_t fifo, CType** elements, size_t count, uint32_t timeout, bool* timedOut,          \
      size_t* acquired, size_t* remaining, CallStatus* status) {                                \
    Invocation call(this, "acquireFifo" #Direction "Elements" #Name, status);                   \
    KAVREL_FAKE_TRANSFER_ARGS_(elements).arg("acquired", acquired).arg("remaining", remaining); \
    call.enter();                                                                               \
    call.outAcquired(elements, *this, count * sizeof(CType), timedOut, acquired, count,         \
                     remaining);                                                                \
  }
// Differs from the typed acquire in that the element size is known only at run time: 10 elements
// of 12 bytes come to 120 bytes. The arguments take two statements, and the need for version 3 is
// stated before enter(), like the arguments.
#define KAVREL_FAKE_ACQUIRE_COMPOSITE_(Direction)                                           \
  void FakeFpgaSession::acquireFifo##Direction##ElementsComposite(                          \
      uint32_t fifo, void** elements, uint32_t elementSize, size_t count, uint32_t timeout, \
      bool* timedOut, size_t* acquired, size_t* remaining, CallStatus* status) {            \
    Invocation call(this, "acquireFifo" #Direction "ElementsComposite", status);            \
    KAVREL_FAKE_TRANSFER_ARGS_(elements).arg("elementSize", elementSize);                   \
    call.arg("acquired", acquired).arg("remaining", remaining).needsVersion(3);             \
    call.enter();                                                                           \
    call.outAcquired(elements, *this, (count * elementSize), timedOut, acquired, count,     \
                     remaining);                                                            \
  }

// Each element type gets four methods: readFifo, writeFifo and one acquire per direction. Reads
// fill data after enter() and writes hand theirs over before it, as with the registers. The buffer
// must hold count * sizeof(CType) bytes, so 16 int32_t need 64, whatever number of elements the
// test has in mind as transferred.
#define KAVREL_FAKE_FIFO_OPS_(Name, CType)                                                         \
  void FakeFpgaSession::readFifo##Name(uint32_t fifo, CType* data, size_t count, uint32_t timeout, \
                                       bool* timedOut, size_t* remaining, CallStatus* status) {    \
    Invocation call(this, "readFifo" #Name, status);                                               \
    KAVREL_FAKE_TRANSFER_ARGS_(data).arg("remaining", remaining);                                  \
    call.enter();                                                                                  \
    call.fillInto(data, count * sizeof(CType));                                                    \
    call.outFlag(timedOut);                                                                        \
    call.outRemaining(remaining);                                                                  \
  }                                                                                                \
  void FakeFpgaSession::writeFifo##Name(uint32_t fifo, const CType* data, size_t count,            \
                                        uint32_t timeout, bool* timedOut, size_t* remaining,       \
                                        CallStatus* status) {                                      \
    Invocation call(this, "writeFifo" #Name, status);                                              \
    KAVREL_FAKE_TRANSFER_ARGS_(data).arg("remaining", remaining);                                  \
    call.data(data, count * sizeof(CType));                                                        \
    call.enter();                                                                                  \
    call.outFlag(timedOut);                                                                        \
    call.outRemaining(remaining);                                                                  \
  }                                                                                                \
  KAVREL_FAKE_ACQUIRE_(Read, Name, CType)                                                          \
  KAVREL_FAKE_ACQUIRE_(Write, Name, CType)
// The nested macros are expanded here and not where they are defined, so KAVREL_FAKE_ACQUIRE_ and
// KAVREL_FAKE_TRANSFER_ARGS_ must still be defined at this line. Their #undef waits for the
// Composite forms at the end.
KAVREL_FOR_EACH_ELEMENT_TYPE(KAVREL_FAKE_FIFO_OPS_)
#undef KAVREL_FAKE_FIFO_OPS_

// ---- other ---------------------------------------------------------------------------

void FakeFpgaSession::releaseFifoElements(uint32_t fifo, size_t count, CallStatus* status) {
  // Count is not compared with what was acquired, and no region is freed: pointers from an earlier
  // acquire stay readable until the session object is destroyed.
  Invocation call(this, "releaseFifoElements", status);
  call.arg("fifo", fifo).arg("count", count);
  call.enter();
}

const char* FakeFpgaSession::getBitfileContents(CallStatus* status) {
  Invocation call(this, "getBitfileContents", status);
  call.enter();
  // The default points into bitfile_, so the text belongs to the session and must not be used
  // after the object is destroyed. On failure the default is null.
  return call.result<const char*>(call.succeeded() ? bitfile_.c_str() : nullptr);
}

void FakeFpgaSession::getBitfileWithoutBitstream(void* first, uint32_t* second,
                                                 CallStatus* status) {
  Invocation call(this, "getBitfileWithoutBitstream", status);
  call.arg("first", first).arg("second", second);
  call.enter();
  // Tests whether the reply carries a number, not whether that number is nonzero, so a scripted 0
  // is written. Without one, *second keeps what the caller had there. The first pointer is
  // recorded but not written through.
  if (second != nullptr && call.u32()) *second = *call.u32();
}

void FakeFpgaSession::getBitfileSignature(void* first, void* second, CallStatus* status) {
  // Neither pointer is written through, so the caller's memory is unchanged whatever the status
  // says.
  Invocation call(this, "getBitfileSignature", status);
  call.arg("first", first).arg("second", second);
  call.enter();
}

void FakeFpgaSession::findRegisterPrivate(uintptr_t a, uintptr_t b, uintptr_t c,
                                          CallStatus* status) {
  // The three values are plain integers and are not dereferenced, so a test may pass arbitrary
  // distinct numbers and look for them in the recorded call. findFifoPrivate() works the same way.
  Invocation call(this, "findRegisterPrivate", status);
  call.arg("a", a).arg("b", b).arg("c", c);
  call.enter();
}

void FakeFpgaSession::findFifoPrivate(uintptr_t a, uintptr_t b, uintptr_t c, CallStatus* status) {
  Invocation call(this, "findFifoPrivate", status);
  call.arg("a", a).arg("b", b).arg("c", c);
  call.enter();
}

void FakeFpgaSession::getPeerToPeerFifoEndpoint(uint32_t fifo, uint32_t* endpoint,
                                                CallStatus* status) {
  Invocation call(this, "getPeerToPeerFifoEndpoint", status);
  call.arg("fifo", fifo).arg("endpoint", endpoint);
  call.enter();
  // As in getBitfileWithoutBitstream(), the target stays as it was when the reply has no number. A
  // test that expects an endpoint must script one.
  if (endpoint != nullptr && call.u32()) *endpoint = *call.u32();
}

void FakeFpgaSession::clientFunctionCall(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d,
                                         uintptr_t e, uintptr_t f, CallStatus* status) {
  Invocation call(this, "clientFunctionCall", status);
  // Six separate names let a test catch two arguments passed in the wrong order, provided it gives
  // them different values.
  call.arg("a", a).arg("b", b).arg("c", c).arg("d", d).arg("e", e).arg("f", f);
  call.enter();
}

void FakeFpgaSession::reservedOperation(CallStatus* status) {
  // Noted ahead of the Invocation, so the anomaly is on record whatever the scripted reply then
  // does.
  fakes().noteAnomaly("reservedOperation was called; the library never calls it");
  Invocation call(this, "reservedOperation", status);
  call.enter();
}

// ---- version 1 -------------------------------------------------------------------------

void FakeFpgaSession::setFifoProperty(uint32_t fifo, uint32_t property, int32_t typeCode,
                                      const void* value, size_t size, CallStatus* status) {
  Invocation call(this, "setFifoProperty", status);
  // The typeCode is not checked against size: value is taken as size raw bytes, so the caller must
  // pass the true size of the object, 4 for an int32_t.
  call.arg("fifo", fifo).arg("property", property).arg("typeCode", typeCode).arg("value", value);
  call.arg("size", size).data(value, size).needsVersion(1);
  call.enter();
}

void FakeFpgaSession::getFifoProperty(uint32_t fifo, uint32_t property, int32_t typeCode,
                                      void* value, size_t size, CallStatus* status) {
  // Answers from the reply, not from an earlier setFifoProperty(): the session stores no
  // properties, so a test that sets one and reads it back has to script the value.
  Invocation call(this, "getFifoProperty", status);
  call.arg("fifo", fifo).arg("property", property).arg("typeCode", typeCode).arg("value", value);
  call.arg("size", size).needsVersion(1);
  call.enter();
  call.fillInto(value, size);
}

void FakeFpgaSession::commitFifoConfiguration(uint32_t fifo, CallStatus* status) {
  Invocation call(this, "commitFifoConfiguration", status);
  // Nothing is pending in the session to be applied, so a test checks that the commit follows the
  // property calls by their order in calls().
  call.arg("fifo", fifo).needsVersion(1);
  call.enter();
}

// ---- version 2 -------------------------------------------------------------------------

uint32_t FakeFpgaSession::getFpgaViState(CallStatus* status) {
  Invocation call(this, "getFpgaViState", status);
  // Versions 0 and 1 lie below this need. A session built with 7 counts as 3 by
  // effectiveVersion().
  call.needsVersion(2);
  call.enter();
  return call.result<uint32_t>(0);
}

// ---- version 3 -------------------------------------------------------------------------

void FakeFpgaSession::readFifoComposite(uint32_t fifo, void* data, uint32_t elementSize,
                                        size_t count, uint32_t timeout, bool* timedOut,
                                        size_t* remaining, CallStatus* status) {
  Invocation call(this, "readFifoComposite", status);
  // The macro ends without a semicolon so that further arguments can be chained onto it. They come
  // after the five shared ones.
  KAVREL_FAKE_TRANSFER_ARGS_(data).arg("elementSize", elementSize).arg("remaining", remaining);
  call.needsVersion(3);
  call.enter();
  // The caller's buffer must hold count * elementSize bytes: 8 elements of 6 bytes need 48. The
  // product is computed in size_t because count is one.
  call.fillInto(data, count * elementSize);
  call.outFlag(timedOut);
  call.outRemaining(remaining);
}

void FakeFpgaSession::writeFifoComposite(uint32_t fifo, const void* data, uint32_t elementSize,
                                         size_t count, uint32_t timeout, bool* timedOut,
                                         size_t* remaining, CallStatus* status) {
  Invocation call(this, "writeFifoComposite", status);
  KAVREL_FAKE_TRANSFER_ARGS_(data).arg("elementSize", elementSize).arg("remaining", remaining);
  // Data and the version need are both given before enter(), so the bytes are on hand even for a
  // call that is then answered with an error.
  call.data(data, count * elementSize).needsVersion(3);
  call.enter();
  call.outFlag(timedOut);
  call.outRemaining(remaining);
}

// Has to stand above the #undef lines, as the expansion also uses KAVREL_FAKE_TRANSFER_ARGS_. The
// op names become "acquireFifoReadElementsComposite" and "acquireFifoWriteElementsComposite".
KAVREL_FAKE_ACQUIRE_COMPOSITE_(Read)
KAVREL_FAKE_ACQUIRE_COMPOSITE_(Write)
#undef KAVREL_FAKE_ACQUIRE_COMPOSITE_
#undef KAVREL_FAKE_ACQUIRE_
#undef KAVREL_FAKE_TRANSFER_ARGS_

}  // namespace kavrel_test
