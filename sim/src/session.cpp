/*
 * Carries out the calls of one session object on the image of a simulated target. A call names
 * itself in a CallInProgress and runs its body through operation, which makes the checks common to
 * all bodies and turns a failure into the caller's status; getInterfaceVersion, close and release
 * do not pass through it. open sets bitfile_ and image_, on which register, FIFO and interrupt
 * calls work; a child from createResourceSession gets both from its parent. FIFO reads, writes and
 * acquires meet in transfer. close and release end the object through giveUp, which deletes it.
 */
#include "session.h"

#include <chrono>
#include <cstring>
#include <limits>
#include <thread>
#include <type_traits>

#include "kavrel/kavrel.h"
#include "services_state.h"
#include "status.h"

namespace kavrel_sim {
namespace {

// The attribute bits that open, run and close know. open and run refuse any other bit before they
// act; close ends the session first and reports the unknown bit afterwards.
constexpr uint32_t kOpenAttributes = kSimOpenNoRun;
constexpr uint32_t kRunAttributes = kSimRunResetFirst;
constexpr uint32_t kCloseAttributes = kSimCloseKeepImage;

// FIFO property type codes, as the callers pass them.
#define KAVREL_SIM_PROPERTY_CODE_(Suffix, CType, code) \
  [[maybe_unused]] constexpr int32_t kType##Suffix = code;
// The list becomes one constant per property type. Only kTypePtr is used by name below; the other
// codes are reached through the switches that expand the same list.
KAVREL_FOR_EACH_FIFO_PROPERTY_TYPE(KAVREL_SIM_PROPERTY_CODE_)
#undef KAVREL_SIM_PROPERTY_CODE_

// The register operation of the element type: read, write, readArray, writeArray
// for kind 0 to 3.
Op registerOp(ElementType type, int kind) {
  // Each element type of the list gets a case with its own four operations. kind indexes that
  // array directly, so a caller must pass 0 to 3: the scalar methods pass 0 and 1, accessArray 2
  // and 3.
  switch (type) {
#define KAVREL_SIM_REGISTER_OP_(Name, CType)                                    \
  case ElementType::Name: {                                                     \
    constexpr Op ops[] = {Op::read##Name, Op::write##Name, Op::readArray##Name, \
                          Op::writeArray##Name};                                \
    return ops[kind];                                                           \
  }
    KAVREL_FOR_EACH_ELEMENT_TYPE(KAVREL_SIM_REGISTER_OP_)
#undef KAVREL_SIM_REGISTER_OP_
  }
  // Reached only by a type that is not in the list, since each case above returns.
  return Op::readU32;
}

// An integer property value as a T: stored refusing a value that does not fit,
// loaded refusing a negative one. A pointer is no integer property's type.
template <typename T>
void storeAs(uint64_t value, void* out) {
  // The branch not taken is not instantiated, which matters here: the cast from an integer in the
  // other branch would not compile for a pointer type.
  if constexpr (std::is_pointer_v<T>) {
    fail(kSimStatusFifoPropertyTypeMismatch);
  } else {
    // Tested before the cast, which would cut the value: for an unsigned 8-bit T, 300 exceeds 255
    // and is refused instead of being stored as 44.
    if (value > static_cast<uint64_t>(std::numeric_limits<T>::max()))
      fail(kSimStatusFifoPropertyOutOfRange);
    const T v = static_cast<T>(value);
    // out is an untyped pointer of the caller's that need not be aligned for T, so the bytes are
    // copied instead of assigned through a T pointer.
    std::memcpy(out, &v, sizeof v);
  }
}

template <typename T>
uint64_t loadAs(const void* in) {
  if constexpr (std::is_pointer_v<T>) {
    fail(kSimStatusFifoPropertyTypeMismatch);
  } else {
    T v;
    std::memcpy(&v, in, sizeof v);
    if constexpr (std::is_signed_v<T>) {
      // Without this test -1 would turn into 18446744073709551615 in the cast below and pass for a
      // huge value.
      if (v < 0) fail(kSimStatusFifoPropertyOutOfRange);
    }
    return static_cast<uint64_t>(v);
  }
}

// Stores an integer property value as the type code asks.
void storeInteger(uint64_t value, int32_t typeCode, void* out) {
  switch (typeCode) {
#define KAVREL_SIM_PROPERTY_STORE_(Suffix, CType, code) \
  case code:                                            \
    return storeAs<CType>(value, out);
    KAVREL_FOR_EACH_FIFO_PROPERTY_TYPE(KAVREL_SIM_PROPERTY_STORE_)
#undef KAVREL_SIM_PROPERTY_STORE_
  }
  // Each case above returns, so only a type code outside the list gets here.
  fail(kSimStatusFifoPropertyTypeMismatch);
}

// The reverse of storeInteger. It reads as many bytes as the type code stands for and does not
// know the caller's size, so requireIntegerType has to compare the two first, as setFifoProperty
// does.
uint64_t loadInteger(const void* in, int32_t typeCode) {
  switch (typeCode) {
#define KAVREL_SIM_PROPERTY_LOAD_(Suffix, CType, code) \
  case code:                                           \
    return loadAs<CType>(in);
    KAVREL_FOR_EACH_FIFO_PROPERTY_TYPE(KAVREL_SIM_PROPERTY_LOAD_)
#undef KAVREL_SIM_PROPERTY_LOAD_
  }
  fail(kSimStatusFifoPropertyTypeMismatch);
}

// Hands out a text of the bitfile as its characters and their number.
void handOutText(const std::string& text, void* characters, void* length) {
  // Both outputs are required. The characters stay the property of the string, so text must
  // outlive the caller's use of them; the length leaves out the terminating zero.
  if (characters == nullptr || length == nullptr) fail(kSimStatusInvalidArgument);
  *static_cast<const char**>(characters) = text.c_str();
  *static_cast<uint32_t*>(length) = static_cast<uint32_t>(text.size());
}

size_t typeCodeSize(int32_t typeCode) {
  switch (typeCode) {
#define KAVREL_SIM_PROPERTY_SIZE_(Suffix, CType, code) \
  case code:                                           \
    return sizeof(CType);
    KAVREL_FOR_EACH_FIFO_PROPERTY_TYPE(KAVREL_SIM_PROPERTY_SIZE_)
#undef KAVREL_SIM_PROPERTY_SIZE_
  }
  // 0 marks a type code outside the list; requireIntegerType relies on it.
  return 0;
}

// Refuses a property value that is no integer of the type code's size.
void requireIntegerType(int32_t typeCode, size_t size) {
  // The unknown code needs its own test: its size here is 0, so a caller that passes size 0 would
  // otherwise match it.
  if (typeCode == kTypePtr || typeCodeSize(typeCode) == 0 || size != typeCodeSize(typeCode))
    fail(kSimStatusFifoPropertyTypeMismatch);
}

}  // namespace

// A handle of 0 means that the opener named none, as for a session opened through the enumerator;
// the claim is then made without one. Any other value is the handle to claim.
SimSession::SimSession(Target& target, Origin origin, uint32_t handle)
    : target_(target),
      origin_(origin),
      handle_(handle != 0 ? claimThreadHandle(handle) : claimThreadHandle()) {}

SimSession::~SimSession() = default;

// Runs body under the checks that the calls share, in a fixed order: closing, lost, injected
// failure, not open. The first that applies decides the code, and body does not run. fallback is
// what the caller gets back when the call fails. Calls that make sense on an unopened object, such
// as open itself, pass needsOpen false.
template <typename R, typename Body>
R SimSession::operation(CallInProgress& call, CallStatus* status, R fallback, bool needsOpen,
                        Body&& body) {
  // Counts a call that may wait, for as long as it is inside the object; giveUp holds back the
  // delete until the count is 0. It is declared first and so destroyed last: the decrement is the
  // final use of the object here. A member used after it could already be gone.
  struct InFlight {
    std::atomic<int32_t>* n;
    InFlight(std::atomic<int32_t>& c, bool counted) : n(counted ? &c : nullptr) {
      if (n) n->fetch_add(1);
    }
    ~InFlight() {
      if (n) n->fetch_sub(1);
    }
  } inFlight(inFlight_, call.waits);
  const ClockCall onClock(target_.clock());
  R result = guarded(status, fallback, [&]() -> R {
    // Read after the count was raised. A waiting call that giveUp has counted is thus either
    // refused here or woken from its wait.
    if (closing_.load()) fail(kSimStatusSessionClosed);
    if (lost_.load()) fail(kSimStatusSessionLost);
    // An injected failure comes before the open test and before body, so it is reported even on an
    // unopened object and the operation itself has no effect.
    if (const int32_t code = faults().failure(call.op, call.resource)) {
      noteCallFault("fail");
      fail(code);
    }
    if (needsOpen && !open_.load()) fail(kSimStatusNotOpen);
    return body();
  });
  return result;
}

// version is the lowest interface version that has the call: 1 for FIFO properties, 2 for
// getFpgaViState, 3 for composite FIFO calls. With a bitfile of version 2, a composite read fails
// (2 < 3) and getFpgaViState passes. It reads bitfile_, so the session must have been opened.
void SimSession::requireVersion(int32_t version) const {
  // The bitfile may ask for an older interface than the object's class offers;
  // what that version lacks is refused as an older driver would refuse it.
  if (bitfile_->interfaceVersion < version) fail(kStatusNotSupported);
}

// -- object ----------------------------------------------------------------------

int32_t SimSession::getInterfaceVersion() {
  // Has no status and makes none of operation's checks, so it answers in any state. An open
  // session gives its bitfile's version; an unopened one gives the version loaded on the target,
  // or 3 when the target reports a negative number.
  CallInProgress call(Op::getInterfaceVersion);
  int32_t version = 3;
  if (open_.load()) {
    version = bitfile_->interfaceVersion;
  } else {
    const int32_t loaded = target_.loadedInterfaceVersion();
    if (loaded >= 0) version = loaded;
  }
  return version;
}

ITraditionalSession* SimSession::getTraditionalSession(int32_t, CallStatus* status) {
  CallInProgress call(Op::getTraditionalSession);
  return operation(call, status, static_cast<ITraditionalSession*>(nullptr), false,
                   [&]() -> ITraditionalSession* {
                     // Only a session from the enumerator can hand out a traditional one; sessions
                     // of origin Server or Resource are refused.
                     if (origin_ != Origin::Enumerator) fail(kStatusNotSupported);
                     return newTraditionalSession(target_.name());
                   });
}

IFpgaSession* SimSession::createResourceSession(CallStatus* status) {
  CallInProgress call(Op::createResourceSession);
  return operation(call, status, static_cast<IFpgaSession*>(nullptr), true, [&]() -> IFpgaSession* {
    // The child shares the bitfile and the image of this session, which is open by now, so both
    // are set. It is a separate object with its own flags and interrupt count, and has to be
    // closed or released by itself.
    auto* child = new SimSession(target_, Origin::Resource);
    child->bitfile_ = bitfile_;
    child->image_ = image_;
    // giveUp detaches once for each open object, so the child needs an attachment of its own
    // before it is marked open; otherwise its close would use up the parent's.
    target_.attachAnother();
    child->open_ = true;
    return child;
  });
}

void SimSession::open(const char* bitfile, const char* signature, uint32_t attribute,
                      CallStatus* status) {
  CallInProgress call(Op::open);
  operation(call, status, 0, false, [&] {
    setLastErrorText("");  // a successful open leaves no sentence of an earlier failure
    // An object opens once: open_ is not cleared again, and close deletes the object.
    if (open_.load()) fail(kSimStatusAlreadyOpen);
    if (bitfile == nullptr) fail(kSimStatusInvalidArgument);
    if (attribute & ~kOpenAttributes) fail(kSimStatusUnknownAttribute);
    std::shared_ptr<const Bitfile> loaded = target_.bitfiles().load(bitfile);
    // A null or empty signature skips the comparison; any other must equal the bitfile's exactly.
    if (signature != nullptr && signature[0] != '\0' && loaded->signature != signature)
      failWithText(kSimStatusSignatureMismatch, std::string(bitfile) + ": signature \"" +
                                                    signature + "\" differs from \"" +
                                                    loaded->signature + "\"");
    // attach comes after all the checks and before any member changes, so a refusal up to here
    // leaves the object unopened and giveUp has nothing to detach.
    std::shared_ptr<Image> image = target_.attach(loaded);
    bitfile_ = std::move(loaded);
    image_ = std::move(image);
    open_ = true;
    // Without kSimOpenNoRun the image is started at once, with no reset before it.
    if (!(attribute & kSimOpenNoRun)) image_->run(false);
    return 0;
  });
}

// Ends the object for both close and release. It deletes this, so the object must have come from
// new, and a caller may touch no member afterwards. image_ is null if open never succeeded.
void SimSession::giveUp(bool keepImage) {
  // Calls blocked in this object return kSimStatusSessionClosed; the object goes
  // once the last of them has left it.
  closing_ = true;
  // closing_ is set before the wake, so that a waiter that wakes finds it true and leaves instead
  // of waiting again.
  if (image_) image_->wakeAll();
  // The wake is repeated on each turn, because a call that was already counted may begin its wait
  // only after the previous wake. Calls with timeout 0 are not counted, so this loop does not wait
  // for them.
  while (inFlight_.load() != 0) {
    if (image_) image_->wakeAll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Matches the attach of open or the attachAnother of createResourceSession.
  if (open_.load()) target_.detach(keepImage);
  delete this;
}

void SimSession::close(uint32_t attribute, CallStatus* status) {
  // The object goes whatever happens; an injected failure is reported after it.
  CallInProgress call(Op::close);
  // Everything needed after giveUp goes into locals first, because the object no longer exists by
  // then. close does not use operation, so a lost session can still be closed.
  const int32_t injected = faults().failure(Op::close, kAnyResource);
  const bool unknown = (attribute & ~kCloseAttributes) != 0;
  // An unknown attribute bit does not stop the close, and kSimCloseKeepImage is honoured even
  // beside one.
  giveUp((attribute & kSimCloseKeepImage) != 0);
  if (injected) {
    noteCallFault("fail");
    report(status, injected, __FILE__, __LINE__);
  }
  if (unknown) report(status, kSimStatusUnknownAttribute, __FILE__, __LINE__);
}

// Like close without attributes, but with no status: no injected failure is looked up and nothing
// is reported.
void SimSession::release() {
  CallInProgress call(Op::release);
  giveUp(false);
}

// -- registers ---------------------------------------------------------------------

template <ElementType T>
typename trevo::ElementCType<T>::type SimSession::readScalar(uint32_t offset, CallStatus* status) {
  using C = typename trevo::ElementCType<T>::type;
  // The offset goes into the call as its resource, which is what operation passes to the fault
  // lookup: an injected failure can so be tied to one register.
  CallInProgress call(registerOp(T, 0), offset);
  return operation(call, status, C{}, true, [&] {
    C value{};
    // checkRegister turns the offset into the register's index or fails, so nothing is read for a
    // bad one. Its last two arguments say whether this is an array access and whether it writes.
    image_->readRegister(image_->checkRegister(offset, T, 1, false, false), &value);
    return value;
  });
}

template <ElementType T>
void SimSession::writeScalar(uint32_t offset, typename trevo::ElementCType<T>::type value,
                             CallStatus* status) {
  CallInProgress call(registerOp(T, 1), offset);
  operation(call, status, [&] {
    image_->writeRegister(image_->checkRegister(offset, T, 1, false, true), &value);
  });
}

template <ElementType T, typename C>
void SimSession::accessArray(uint32_t offset, C* array, size_t count, CallStatus* status) {
  // The constness of C gives the direction: writeArray passes a const array and gets kind 3,
  // readArray a mutable one and gets kind 2.
  constexpr bool writes = std::is_const_v<C>;
  CallInProgress call(registerOp(T, writes ? 3 : 2), offset);
  operation(call, status, [&] {
    const size_t reg = image_->checkRegister(offset, T, count, true, writes);
    // Tested after the register, so a call with both a wrong offset and a null array reports the
    // register. A null array is refused whatever the count.
    if (array == nullptr) fail(kSimStatusInvalidArgument);
    if constexpr (writes) {
      image_->writeRegister(reg, array);
    } else {
      image_->readRegister(reg, array);
    }
  });
}

// The register flag (bit 31 of a register argument) has no meaning for the
// simulated target and is ignored.
#define KAVREL_SIM_REGISTER_DEFS_(Name, CType)                                               \
  CType SimSession::read##Name(uint32_t offset, bool, CallStatus* status) {                  \
    return readScalar<ElementType::Name>(offset, status);                                    \
  }                                                                                          \
  void SimSession::write##Name(uint32_t offset, CType value, bool, CallStatus* status) {     \
    writeScalar<ElementType::Name>(offset, value, status);                                   \
  }                                                                                          \
  void SimSession::readArray##Name(uint32_t offset, CType* array, size_t count, bool,        \
                                   CallStatus* status) {                                     \
    accessArray<ElementType::Name>(offset, array, count, status);                            \
  }                                                                                          \
  void SimSession::writeArray##Name(uint32_t offset, const CType* array, size_t count, bool, \
                                    CallStatus* status) {                                    \
    accessArray<ElementType::Name>(offset, array, count, status);                            \
  }
// Each element type gets its four public register methods here. They only pick the template
// arguments, so a change of behaviour belongs in readScalar, writeScalar or accessArray.
KAVREL_FOR_EACH_ELEMENT_TYPE(KAVREL_SIM_REGISTER_DEFS_)
#undef KAVREL_SIM_REGISTER_DEFS_

// -- image -------------------------------------------------------------------------

void SimSession::download(bool* sessionLost, CallStatus* status) {
  CallInProgress call(Op::download);
  operation(call, status, [&] {
    // Tested before the loss is looked up, since the loss has to be written through this pointer.
    if (sessionLost == nullptr) fail(kSimStatusInvalidArgument);
    if (const int32_t code = faults().sessionLoss()) {
      // The board is gone for this session: nothing is downloaded, and the object
      // refuses everything from now on.
      noteCallFault("sessionLost");
      // From now on operation refuses calls on this object with kSimStatusSessionLost, while this
      // one still reports the injected code. The flag belongs to this object alone; other sessions
      // on the target have their own.
      lost_ = true;
      *sessionLost = true;
      fail(code);
    }
    image_->download();
    *sessionLost = false;
  });
}

void SimSession::reset(CallStatus* status) {
  CallInProgress call(Op::reset);
  operation(call, status, [&] { image_->reset(); });
}

void SimSession::abort(CallStatus* status) {
  CallInProgress call(Op::abort);
  operation(call, status, [&] { image_->abort(); });
}

void SimSession::run(uint32_t attribute, bool* alreadyRunning, CallStatus* status) {
  CallInProgress call(Op::run);
  operation(call, status, [&] {
    if (alreadyRunning == nullptr) fail(kSimStatusInvalidArgument);
    if (attribute & ~kRunAttributes) fail(kSimStatusUnknownAttribute);
    *alreadyRunning = image_->run((attribute & kSimRunResetFirst) != 0);
  });
}

// -- interrupts ----------------------------------------------------------------------

void* SimSession::reserveIrqContext(CallStatus* status) {
  // Contexts are only counted, so the value handed out is the object itself, the same for each
  // reservation. waitOnIrqs needs a count above 0.
  CallInProgress call(Op::reserveIrqContext);
  return operation(call, status, static_cast<void*>(nullptr), true, [&]() -> void* {
    ++irqContexts_;
    return this;
  });
}

void SimSession::unreserveIrqContext(CallStatus* status) {
  CallInProgress call(Op::unreserveIrqContext);
  operation(call, status, [&] {
    // Lowers the count without ever going below 0. When another thread changes it in between, the
    // exchange fails and reloads n, and the zero test runs again: with n at 1 and two callers, one
    // brings it to 0 and the other is refused.
    int32_t n = irqContexts_.load();
    do {
      if (n == 0) fail(kSimStatusIrqContextNotReserved);
    } while (!irqContexts_.compare_exchange_weak(n, n - 1));
  });
}

uint32_t SimSession::waitOnIrqs(uint32_t irqs, uint32_t timeout, bool* timedOut,
                                CallStatus* status) {
  CallInProgress call(Op::waitOnIrqs);
  // Set before operation, which reads it once at its start to decide whether giveUp must wait for
  // this call.
  call.waits = timeout != 0;
  return operation(call, status, uint32_t{0}, true, [&] {
    if (timedOut == nullptr) fail(kSimStatusInvalidArgument);
    if (irqContexts_.load() == 0) fail(kSimStatusIrqContextNotReserved);
    // Comes before the injected timeout, so a wrong set of interrupts is refused even when a
    // timeout is due.
    image_->checkIrqWait(irqs);
    uint32_t asserted = 0;
    // An injected timeout returns at once with no interrupt asserted, and without a wait.
    if (faults().timeout(Op::waitOnIrqs, kAnyResource)) {
      noteCallFault("timeout");
      *timedOut = true;
    } else {
      // Carries both results out of the wait as one value, since waitAdvancing hands back what the
      // function it runs returns.
      struct IrqWait {
        uint32_t asserted;
        bool timedOut;
      };
      const IrqWait w = image_->waitAdvancing(
          Deadline(timeout, image_->virtualClock()), [&](const Deadline& until) {
            IrqWait r{0, false};
            // Waits until the deadline that waitAdvancing hands in, not the one built above: the
            // two need not be the same. closing_ goes along so that giveUp can end the wait.
            r.asserted = image_->waitOnIrqs(irqs, until, &r.timedOut, closing_);
            return r;
          });
      asserted = w.asserted;
      *timedOut = w.timedOut;
    }
    return asserted;
  });
}

void SimSession::acknowledgeIrqs(uint32_t irqs, CallStatus* status) {
  CallInProgress call(Op::acknowledgeIrqs);
  operation(call, status, [&] { image_->acknowledgeIrqs(irqs); });
}

// -- FIFO control ----------------------------------------------------------------------

void SimSession::configureFifo(uint32_t fifo, size_t depth, size_t* actualDepth,
                               CallStatus* status) {
  CallInProgress call(Op::configureFifo, fifo);
  operation(call, status, [&] {
    const size_t actual = image_->configureFifo(image_->fifoIndex(fifo), depth);
    // actualDepth is optional; a null pointer just drops the answer.
    if (actualDepth) *actualDepth = actual;
  });
}

void SimSession::startFifo(uint32_t fifo, CallStatus* status) {
  CallInProgress call(Op::startFifo, fifo);
  operation(call, status, [&] {
    const size_t index = image_->fifoIndex(fifo);
    // The target is told only when start returns true; the null argument says that the generation
    // is not wanted here.
    if (image_->fifo(index).start(nullptr)) image_->fifoChanged(index);
  });
}

void SimSession::stopFifo(uint32_t fifo, CallStatus* status) {
  CallInProgress call(Op::stopFifo, fifo);
  operation(call, status, [&] { image_->fifo(image_->fifoIndex(fifo)).stop(); });
}

// -- FIFO data -----------------------------------------------------------------------

size_t SimSession::checkFifo(uint32_t number, const FifoAccess& access) const {
  const size_t index = image_->fifoIndex(number);
  const FifoDef& def = image_->bitfile().fifos[index];
  // The kind of element is tested first, then the size, then the direction. A U32 FIFO read as U16
  // is a type mismatch; a composite FIFO of 12-byte elements read with elementSize 8 is a size
  // mismatch. The size is compared for composite FIFOs only, as a plain type settles its own.
  if (def.composite != access.composite || (!def.composite && def.type != access.type))
    fail(kSimStatusFifoTypeMismatch);
  if (def.composite && def.elementSize != access.elementSize)
    fail(kSimStatusFifoElementSizeMismatch);
  if (def.targetToHost != access.hostReads) fail(kSimStatusFifoWrongDirection);
  return index;
}

// Does the work of each FIFO read, write and acquire, plain or composite. Copy uses data and
// ignores elements and acquired; Acquire does the reverse. After the checks it starts the FIFO if
// needed, waits, tells the target of the change and only then writes the outputs, so a call
// refused by a check leaves them untouched. version is 0 for plain calls and 3 for composite ones.
void SimSession::transfer(TransferKind kind, Op op, int32_t version, uint32_t fifo,
                          const FifoAccess& access, void* data, void** elements, size_t count,
                          uint32_t timeout, bool* timedOut, size_t* acquired, size_t* remaining,
                          CallStatus* status) {
  const bool copy = kind == TransferKind::Copy;
  CallInProgress call(op, fifo);
  // Has to be set before operation starts, as in waitOnIrqs; a call with timeout 0 is not counted
  // as waiting.
  call.waits = timeout != 0;
  operation(call, status, [&] {
    requireVersion(version);
    const Deadline deadline(timeout, image_->virtualClock());
    const size_t index = checkFifo(fifo, access);
    // A copy may have null data if it moves 0 elements; an acquire needs both output pointers even
    // then. timedOut is required in both cases, remaining is optional.
    const bool given =
        copy ? data != nullptr || count == 0 : elements != nullptr && acquired != nullptr;
    if (timedOut == nullptr || !given) fail(kSimStatusInvalidArgument);
    Fifo& f = image_->fifo(index);
    uint64_t generation = 0;
    // A transfer on a stopped FIFO starts it, so callers need no startFifo first. The generation
    // filled in here goes with the wait into acquire, read or write.
    if (!f.startedGeneration(&generation) && f.start(&generation)) image_->fifoChanged(index);
    // The outcome is built where it stays: a copy of it from the call that filled
    // it in would read its fields back before the ring's bytes reached memory.
    const bool injectedTimeout = faults().timeout(op, fifo);
    // The FIFO has been started by now even if the timeout is injected, but read, write and
    // acquire are skipped, so the call takes or adds no elements.
    if (injectedTimeout) noteCallFault("timeout");
    // Inlined, since nearly every transfer calls it once and goes no further.
    const Transfer t =
        injectedTimeout ? Fifo::timedOutWith(f.hostAvailable())
                        : image_->waitAdvancing(
                              deadline, [&](const Deadline& until) __attribute__((always_inline)) {
                                if (!copy) return f.acquire(count, until, generation, closing_);
                                return access.hostReads
                                           ? f.read(data, count, until, generation, closing_)
                                           : f.write(data, count, until, generation, closing_);
                              });
    // What a copy moved is visible to the target at once; an acquired region only
    // once it is released. Room is told only to a model that waits for it.
    if (copy && t.moved && t.tellTarget) image_->fifoChanged(index, t.targetAvailable);
    *timedOut = t.timedOut;
    // On a timeout the caller gets a null region, so it has nothing to access. Otherwise the
    // region remains acquired until releaseFifoElements.
    if (!copy) {
      *elements = t.timedOut ? nullptr : t.region;
      *acquired = t.moved;
    }
    if (remaining) *remaining = t.remaining;
  });
}

// Four methods per element type, all thin calls of transfer. The braces give composite, type,
// element size and whether the host reads. The const_cast in writeFifo only fits the shared data
// parameter: with the last field false, transfer passes the pointer to Fifo::write and not to
// read.
#define KAVREL_SIM_FIFO_DEFS_(Name, CType)                                                        \
  void SimSession::readFifo##Name(uint32_t fifo, CType* data, size_t count, uint32_t timeout,     \
                                  bool* timedOut, size_t* remaining, CallStatus* status) {        \
    transfer(TransferKind::Copy, Op::readFifo##Name, 0, fifo,                                     \
             {false, ElementType::Name, sizeof(CType), true}, data, nullptr, count, timeout,      \
             timedOut, nullptr, remaining, status);                                               \
  }                                                                                               \
  void SimSession::writeFifo##Name(uint32_t fifo, const CType* data, size_t count,                \
                                   uint32_t timeout, bool* timedOut, size_t* remaining,           \
                                   CallStatus* status) {                                          \
    transfer(TransferKind::Copy, Op::writeFifo##Name, 0, fifo,                                    \
             {false, ElementType::Name, sizeof(CType), false}, const_cast<CType*>(data), nullptr, \
             count, timeout, timedOut, nullptr, remaining, status);                               \
  }                                                                                               \
  void SimSession::acquireFifoReadElements##Name(                                                 \
      uint32_t fifo, CType** elements, size_t count, uint32_t timeout, bool* timedOut,            \
      size_t* acquired, size_t* remaining, CallStatus* status) {                                  \
    transfer(TransferKind::Acquire, Op::acquireFifoReadElements##Name, 0, fifo,                   \
             {false, ElementType::Name, sizeof(CType), true}, nullptr,                            \
             reinterpret_cast<void**>(elements), count, timeout, timedOut, acquired, remaining,   \
             status);                                                                             \
  }                                                                                               \
  void SimSession::acquireFifoWriteElements##Name(                                                \
      uint32_t fifo, CType** elements, size_t count, uint32_t timeout, bool* timedOut,            \
      size_t* acquired, size_t* remaining, CallStatus* status) {                                  \
    transfer(TransferKind::Acquire, Op::acquireFifoWriteElements##Name, 0, fifo,                  \
             {false, ElementType::Name, sizeof(CType), false}, nullptr,                           \
             reinterpret_cast<void**>(elements), count, timeout, timedOut, acquired, remaining,   \
             status);                                                                             \
  }
KAVREL_FOR_EACH_ELEMENT_TYPE(KAVREL_SIM_FIFO_DEFS_)
#undef KAVREL_SIM_FIFO_DEFS_

void SimSession::releaseFifoElements(uint32_t fifo, size_t count, CallStatus* status) {
  // Completes an acquire: until this call the target is not told about the elements. Releasing 0
  // elements still goes through the FIFO's own release but never notifies the target.
  CallInProgress call(Op::releaseFifoElements, fifo);
  operation(call, status, [&] {
    const size_t index = image_->fifoIndex(fifo);
    const Released released = image_->fifo(index).release(count);
    if (count && released.tellTarget) image_->fifoChanged(index, released.targetAvailable);
  });
}

// -- bitfile and private queries ------------------------------------------------------

const char* SimSession::getBitfileContents(CallStatus* status) {
  // The text belongs to the bitfile, which bitfile_ keeps alive: the caller must not free it, nor
  // count on it once the session is closed.
  CallInProgress call(Op::getBitfileContents);
  return operation(call, status, static_cast<const char*>(nullptr), true,
                   [&] { return bitfile_->text.c_str(); });
}

void SimSession::getBitfileWithoutBitstream(void* first, uint32_t* second, CallStatus* status) {
  CallInProgress call(Op::getBitfileWithoutBitstream);
  operation(call, status, [&] { handOutText(bitfile_->textWithoutBitstream, first, second); });
}

void SimSession::getBitfileSignature(void* first, void* second, CallStatus* status) {
  CallInProgress call(Op::getBitfileSignature);
  operation(call, status, [&] { handOutText(bitfile_->signature, first, second); });
}

template <typename Info, typename Find>
void SimSession::findByName(Op op, uintptr_t a, uintptr_t b, CallStatus* status, Find&& find) {
  // a and b are addresses passed as integers: a of the name, b of the Info to fill. The caller's
  // template argument has to match what b really points to, as nothing in the integer tells. If
  // find fails, *info stays as it was.
  CallInProgress call(op);
  const char* name = reinterpret_cast<const char*>(a);
  operation(call, status, [&] {
    auto* info = reinterpret_cast<Info*>(b);
    if (name == nullptr || info == nullptr) fail(kSimStatusInvalidArgument);
    *info = find(name);
  });
}

void SimSession::findRegisterPrivate(uintptr_t a, uintptr_t b, uintptr_t, CallStatus* status) {
  findByName<KavrelSimRegisterInfo>(Op::findRegisterPrivate, a, b, status,
                                    [&](const char* name) { return image_->registerInfo(name); });
}

void SimSession::findFifoPrivate(uintptr_t a, uintptr_t b, uintptr_t, CallStatus* status) {
  findByName<KavrelSimFifoInfo>(Op::findFifoPrivate, a, b, status,
                                [&](const char* name) { return image_->fifoInfo(name); });
}

void SimSession::getPeerToPeerFifoEndpoint(uint32_t fifo, uint32_t* endpoint, CallStatus* status) {
  CallInProgress call(Op::getPeerToPeerFifoEndpoint, fifo);
  operation(call, status, [&] {
    if (endpoint == nullptr) fail(kSimStatusInvalidArgument);
    // Called for its check of the number only; the index is not needed. The endpoint holds the
    // target's id above bit 16 and the FIFO number below: id 3 and FIFO 2 give 196610. The two
    // parts stay apart only for FIFO numbers under 65536.
    image_->fifoIndex(fifo);
    *endpoint = (target_.id() << 16) | fifo;
  });
}

void SimSession::clientFunctionCall(uintptr_t a, uintptr_t b, uintptr_t, uintptr_t, uintptr_t,
                                    uintptr_t, CallStatus* status) {
  CallInProgress call(Op::clientFunctionCall);
  operation(call, status, [&] {
    // a selects the query and b is the address that receives a text pointer; the other arguments
    // are ignored. The texts belong to the bitfile and the target, so the caller must not free
    // them.
    auto** out = reinterpret_cast<const char**>(b);
    switch (a) {
      case kSimClientImageName:
        if (out == nullptr) fail(kSimStatusInvalidArgument);
        *out = image_->bitfile().image.c_str();
        return;
      case kSimClientTargetName:
        if (out == nullptr) fail(kSimStatusInvalidArgument);
        *out = target_.name().c_str();
        return;
    }
    // Known queries return inside the switch, so an unknown one ends here, and its b is never
    // looked at.
    fail(kSimStatusUnknownClientFunction);
  });
}

void SimSession::reservedOperation(CallStatus* status) {
  CallInProgress call(Op::reservedOperation);
  // Needs no open session, so an unopened object gives the same answer; a closing, lost or
  // injected failure still comes first.
  operation(call, status, 0, false, []() -> int { fail(kStatusNotSupported); });
}

// -- version 1: FIFO properties -------------------------------------------------------

Fifo& SimSession::propertyFifo(uint32_t fifo, const void* value) {
  // The common start of the property calls. It fixes which error wins: interface version, then
  // FIFO number, then null value.
  requireVersion(1);
  Fifo& f = image_->fifo(image_->fifoIndex(fifo));
  if (value == nullptr) fail(kSimStatusInvalidArgument);
  return f;
}

void SimSession::setFifoProperty(uint32_t fifo, uint32_t property, int32_t typeCode,
                                 const void* value, size_t size, CallStatus* status) {
  CallInProgress call(Op::setFifoProperty, fifo);
  operation(call, status, [&] {
    Fifo& f = propertyFifo(fifo, value);
    switch (property) {
      // The depth is the only property that can be set. Type and size are checked before value is
      // read, so no more bytes are read than the caller says there are.
      case kSimFifoPropertyDepth:
        requireIntegerType(typeCode, size);
        // Only hands over a pending depth; commitFifoConfiguration is the separate call that
        // commits the FIFO.
        f.setPendingDepth(static_cast<size_t>(loadInteger(value, typeCode)));
        return;
      // Known properties are listed so that they fail as read-only; a number outside the list
      // fails as unknown.
      case kSimFifoPropertyElementSize:
      case kSimFifoPropertyDirection:
      case kSimFifoPropertyElementsQueued:
      case kSimFifoPropertyStarted:
      case kSimFifoPropertyRingAddress:
        fail(kSimStatusFifoPropertyReadOnly);
    }
    fail(kSimStatusUnknownFifoProperty);
  });
}

void SimSession::getFifoProperty(uint32_t fifo, uint32_t property, int32_t typeCode, void* value,
                                 size_t size, CallStatus* status) {
  CallInProgress call(Op::getFifoProperty, fifo);
  operation(call, status, [&] {
    Fifo& f = propertyFifo(fifo, value);
    // Integer properties only fill this in and share one check and one store after the switch. An
    // unknown property is thus reported before a wrong type, and on either error value stays
    // unwritten.
    uint64_t integer = 0;
    switch (property) {
      case kSimFifoPropertyDepth:
        integer = f.depth();
        break;
      case kSimFifoPropertyElementSize:
        integer = f.def().elementSize;
        break;
      case kSimFifoPropertyDirection:
        integer = f.targetToHost() ? 1 : 0;
        break;
      case kSimFifoPropertyElementsQueued:
        integer = f.queued();
        break;
      case kSimFifoPropertyStarted:
        integer = f.started() ? 1 : 0;
        break;
      case kSimFifoPropertyRingAddress: {
        // The address is the one property that is no integer: it needs the pointer code and a
        // pointer's size, both of which requireIntegerType would refuse, so it is stored here and
        // returns.
        if (typeCode != kTypePtr || size != sizeof(void*)) fail(kSimStatusFifoPropertyTypeMismatch);
        void* address = f.ringAddress();
        std::memcpy(value, &address, sizeof address);
        return;
      }
      default:
        fail(kSimStatusUnknownFifoProperty);
    }
    requireIntegerType(typeCode, size);
    // Can still fail after the type check: a depth of 1000 does not fit an 8-bit type and is
    // refused as out of range, not cut.
    storeInteger(integer, typeCode, value);
  });
}

void SimSession::commitFifoConfiguration(uint32_t fifo, CallStatus* status) {
  CallInProgress call(Op::commitFifoConfiguration, fifo);
  operation(call, status, [&] {
    requireVersion(1);
    image_->commitFifo(image_->fifoIndex(fifo));
  });
}

// -- version 2 and 3 ----------------------------------------------------------------

uint32_t SimSession::getFpgaViState(CallStatus* status) {
  CallInProgress call(Op::getFpgaViState);
  return operation(call, status, uint32_t{0}, true, [&] {
    requireVersion(2);
    const uint32_t state = image_->state();
    return state;
  });
}

void SimSession::readFifoComposite(uint32_t fifo, void* data, uint32_t elementSize, size_t count,
                                   uint32_t timeout, bool* timedOut, size_t* remaining,
                                   CallStatus* status) {
  // Composite calls pass U8 only to fill the type field, which checkFifo does not compare for a
  // composite FIFO; the caller's elementSize is what has to match the bitfile.
  transfer(TransferKind::Copy, Op::readFifoComposite, 3, fifo,
           {true, ElementType::U8, elementSize, true}, data, nullptr, count, timeout, timedOut,
           nullptr, remaining, status);
}

void SimSession::writeFifoComposite(uint32_t fifo, const void* data, uint32_t elementSize,
                                    size_t count, uint32_t timeout, bool* timedOut,
                                    size_t* remaining, CallStatus* status) {
  transfer(TransferKind::Copy, Op::writeFifoComposite, 3, fifo,
           {true, ElementType::U8, elementSize, false}, const_cast<void*>(data), nullptr, count,
           timeout, timedOut, nullptr, remaining, status);
}

void SimSession::acquireFifoReadElementsComposite(uint32_t fifo, void** elements,
                                                  uint32_t elementSize, size_t count,
                                                  uint32_t timeout, bool* timedOut,
                                                  size_t* acquired, size_t* remaining,
                                                  CallStatus* status) {
  // elements is already a void** here, so unlike in the plain methods no cast is needed; elements
  // are counted in whole composites, not in bytes.
  transfer(TransferKind::Acquire, Op::acquireFifoReadElementsComposite, 3, fifo,
           {true, ElementType::U8, elementSize, true}, nullptr, elements, count, timeout, timedOut,
           acquired, remaining, status);
}

void SimSession::acquireFifoWriteElementsComposite(uint32_t fifo, void** elements,
                                                   uint32_t elementSize, size_t count,
                                                   uint32_t timeout, bool* timedOut,
                                                   size_t* acquired, size_t* remaining,
                                                   CallStatus* status) {
  transfer(TransferKind::Acquire, Op::acquireFifoWriteElementsComposite, 3, fifo,
           {true, ElementType::U8, elementSize, false}, nullptr, elements, count, timeout, timedOut,
           acquired, remaining, status);
}

}  // namespace kavrel_sim
