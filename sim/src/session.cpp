#include "session.h"

#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

#include "kavrel/kavrel.h"
#include "services_state.h"
#include "status.h"

namespace kavrel_sim {
namespace {

constexpr uint32_t kOpenAttributes = kSimOpenNoRun;
constexpr uint32_t kRunAttributes = kSimRunResetFirst;
constexpr uint32_t kCloseAttributes = kSimCloseKeepImage;

constexpr uint32_t kElementComposite = KAVREL_SIM_ELEMENT_COMPOSITE;

// FIFO property type codes, as the callers pass them.
#define KAVREL_SIM_PROPERTY_CODE_(Suffix, CType, code) constexpr int32_t kType##Suffix = code;
KAVREL_FOR_EACH_FIFO_PROPERTY_TYPE(KAVREL_SIM_PROPERTY_CODE_)
#undef KAVREL_SIM_PROPERTY_CODE_

uint32_t serviceOrder(ElementType t) {
  return static_cast<uint32_t>(t);
}

// Stores an integer property value as the type code asks, refusing values that
// do not fit.
void storeInteger(uint64_t value, int32_t typeCode, void* out) {
  switch (typeCode) {
    case kTypeI32: {
      if (value > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        fail(kSimStatusFifoPropertyOutOfRange);
      int32_t v = static_cast<int32_t>(value);
      std::memcpy(out, &v, sizeof v);
      return;
    }
    case kTypeU32: {
      if (value > std::numeric_limits<uint32_t>::max()) fail(kSimStatusFifoPropertyOutOfRange);
      uint32_t v = static_cast<uint32_t>(value);
      std::memcpy(out, &v, sizeof v);
      return;
    }
    case kTypeI64: {
      if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        fail(kSimStatusFifoPropertyOutOfRange);
      int64_t v = static_cast<int64_t>(value);
      std::memcpy(out, &v, sizeof v);
      return;
    }
    case kTypeU64:
      std::memcpy(out, &value, sizeof value);
      return;
  }
  fail(kSimStatusFifoPropertyTypeMismatch);
}

uint64_t loadInteger(const void* in, int32_t typeCode) {
  switch (typeCode) {
    case kTypeI32: {
      int32_t v;
      std::memcpy(&v, in, sizeof v);
      if (v < 0) fail(kSimStatusFifoPropertyOutOfRange);
      return static_cast<uint64_t>(v);
    }
    case kTypeU32: {
      uint32_t v;
      std::memcpy(&v, in, sizeof v);
      return v;
    }
    case kTypeI64: {
      int64_t v;
      std::memcpy(&v, in, sizeof v);
      if (v < 0) fail(kSimStatusFifoPropertyOutOfRange);
      return static_cast<uint64_t>(v);
    }
    case kTypeU64: {
      uint64_t v;
      std::memcpy(&v, in, sizeof v);
      return v;
    }
  }
  fail(kSimStatusFifoPropertyTypeMismatch);
}

size_t typeCodeSize(int32_t typeCode) {
  switch (typeCode) {
#define KAVREL_SIM_PROPERTY_SIZE_(Suffix, CType, code) \
  case code:                                           \
    return sizeof(CType);
    KAVREL_FOR_EACH_FIFO_PROPERTY_TYPE(KAVREL_SIM_PROPERTY_SIZE_)
#undef KAVREL_SIM_PROPERTY_SIZE_
  }
  return 0;
}

}  // namespace

SimSession::SimSession(Target& target, Origin origin, uint32_t handle)
    : target_(target), origin_(origin), handle_(handle) {}

SimSession::~SimSession() = default;

template <typename R, typename Body>
R SimSession::operation(CallStatus* status, R fallback, bool needsOpen, Body&& body) {
  struct InFlight {
    std::atomic<int32_t>& n;
    explicit InFlight(std::atomic<int32_t>& c) : n(c) { ++n; }
    ~InFlight() { --n; }
  } inFlight(inFlight_);
  return guarded(status, fallback, [&]() -> R {
    if (closing_.load()) fail(kSimStatusSessionClosed);
    if (needsOpen && !open_.load()) fail(kSimStatusNotOpen);
    return body();
  });
}

void SimSession::requireVersion(int32_t version) const {
  // The bitfile may ask for an older interface than the object's class offers;
  // what that version lacks is refused as an older driver would refuse it.
  if (bitfile_->interfaceVersion < version) fail(kStatusNotSupported);
}

// -- object ----------------------------------------------------------------------

int32_t SimSession::getInterfaceVersion() {
  if (open_.load()) return bitfile_->interfaceVersion;
  const int32_t loaded = target_.loadedInterfaceVersion();
  return loaded >= 0 ? loaded : 3;
}

ITraditionalSession* SimSession::getTraditionalSession(int32_t, CallStatus* status) {
  return operation(status, static_cast<ITraditionalSession*>(nullptr), false,
                   [&]() -> ITraditionalSession* {
                     if (origin_ != Origin::Enumerator) fail(kStatusNotSupported);
                     return newTraditionalSession(target_.name());
                   });
}

IFpgaSession* SimSession::createResourceSession(CallStatus* status) {
  return operation(status, static_cast<IFpgaSession*>(nullptr), true, [&]() -> IFpgaSession* {
    auto* child = new SimSession(target_, Origin::Resource);
    child->bitfile_ = bitfile_;
    child->image_ = image_;
    target_.attachAnother();
    child->open_ = true;
    return child;
  });
}

void SimSession::open(const char* bitfile, const char* signature, uint32_t attribute,
                      CallStatus* status) {
  operation(status, 0, false, [&] {
    if (open_.load()) fail(kSimStatusAlreadyOpen);
    if (bitfile == nullptr) fail(kSimStatusInvalidArgument);
    if (attribute & ~kOpenAttributes) fail(kSimStatusUnknownAttribute);
    std::shared_ptr<const Bitfile> loaded = loadBitfile(bitfile);
    if (signature != nullptr && signature[0] != '\0' && loaded->signature != signature)
      failWithText(kSimStatusSignatureMismatch, std::string(bitfile) + ": signature \"" +
                                                    signature + "\" differs from \"" +
                                                    loaded->signature + "\"");
    std::shared_ptr<Image> image = target_.attach(loaded);
    bitfile_ = std::move(loaded);
    image_ = std::move(image);
    open_ = true;
    if (!(attribute & kSimOpenNoRun)) image_->run(false);
    return 0;
  });
}

void SimSession::giveUp(bool keepImage) {
  // Calls blocked in this object return kSimStatusSessionClosed; the object goes
  // once the last of them has left it.
  closing_ = true;
  if (image_) image_->wakeAll();
  while (inFlight_.load() != 0) {
    if (image_) image_->wakeAll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (open_.load()) target_.detach(keepImage);
  delete this;
}

void SimSession::close(uint32_t attribute, CallStatus* status) {
  const bool unknown = (attribute & ~kCloseAttributes) != 0;
  giveUp((attribute & kSimCloseKeepImage) != 0);
  if (unknown) report(status, kSimStatusUnknownAttribute, __FILE__, __LINE__);
}

void SimSession::release() {
  giveUp(false);
}

// -- registers ---------------------------------------------------------------------

template <ElementType T>
typename trevo::ElementCType<T>::type SimSession::readScalar(uint32_t offset, CallStatus* status) {
  using C = typename trevo::ElementCType<T>::type;
  return operation(status, C{}, true, [&] {
    C value{};
    image_->readRegister(image_->checkRegister(offset, T, 1, false, false), &value);
    return value;
  });
}

template <ElementType T>
void SimSession::writeScalar(uint32_t offset, typename trevo::ElementCType<T>::type value,
                             CallStatus* status) {
  operation(status, [&] {
    image_->writeRegister(image_->checkRegister(offset, T, 1, false, true), &value);
  });
}

template <ElementType T>
void SimSession::readArray(uint32_t offset, typename trevo::ElementCType<T>::type* array,
                           size_t count, CallStatus* status) {
  operation(status, [&] {
    const size_t reg = image_->checkRegister(offset, T, count, true, false);
    if (array == nullptr) fail(kSimStatusInvalidArgument);
    image_->readRegister(reg, array);
  });
}

template <ElementType T>
void SimSession::writeArray(uint32_t offset, const typename trevo::ElementCType<T>::type* array,
                            size_t count, CallStatus* status) {
  operation(status, [&] {
    const size_t reg = image_->checkRegister(offset, T, count, true, true);
    if (array == nullptr) fail(kSimStatusInvalidArgument);
    image_->writeRegister(reg, array);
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
    readArray<ElementType::Name>(offset, array, count, status);                              \
  }                                                                                          \
  void SimSession::writeArray##Name(uint32_t offset, const CType* array, size_t count, bool, \
                                    CallStatus* status) {                                    \
    writeArray<ElementType::Name>(offset, array, count, status);                             \
  }
KAVREL_FOR_EACH_ELEMENT_TYPE(KAVREL_SIM_REGISTER_DEFS_)
#undef KAVREL_SIM_REGISTER_DEFS_

// -- image -------------------------------------------------------------------------

void SimSession::download(bool* sessionLost, CallStatus* status) {
  operation(status, [&] {
    if (sessionLost == nullptr) fail(kSimStatusInvalidArgument);
    image_->download();
    *sessionLost = false;
  });
}

void SimSession::reset(CallStatus* status) {
  operation(status, [&] { image_->reset(); });
}

void SimSession::abort(CallStatus* status) {
  operation(status, [&] { image_->abort(); });
}

void SimSession::run(uint32_t attribute, bool* alreadyRunning, CallStatus* status) {
  operation(status, [&] {
    if (alreadyRunning == nullptr) fail(kSimStatusInvalidArgument);
    if (attribute & ~kRunAttributes) fail(kSimStatusUnknownAttribute);
    *alreadyRunning = image_->run((attribute & kSimRunResetFirst) != 0);
  });
}

// -- interrupts ----------------------------------------------------------------------

void* SimSession::reserveIrqContext(CallStatus* status) {
  return operation(status, static_cast<void*>(nullptr), true, [&]() -> void* {
    ++irqContexts_;
    return this;
  });
}

void SimSession::unreserveIrqContext(CallStatus* status) {
  operation(status, [&] {
    int32_t n = irqContexts_.load();
    do {
      if (n == 0) fail(kSimStatusIrqContextNotReserved);
    } while (!irqContexts_.compare_exchange_weak(n, n - 1));
  });
}

uint32_t SimSession::waitOnIrqs(uint32_t irqs, uint32_t timeout, bool* timedOut,
                                CallStatus* status) {
  return operation(status, uint32_t{0}, true, [&] {
    if (timedOut == nullptr) fail(kSimStatusInvalidArgument);
    if (irqContexts_.load() == 0) fail(kSimStatusIrqContextNotReserved);
    return image_->waitOnIrqs(irqs, timeout, timedOut, closing_);
  });
}

void SimSession::acknowledgeIrqs(uint32_t irqs, CallStatus* status) {
  operation(status, [&] { image_->acknowledgeIrqs(irqs); });
}

// -- FIFO control ----------------------------------------------------------------------

void SimSession::configureFifo(uint32_t fifo, size_t depth, size_t* actualDepth,
                               CallStatus* status) {
  operation(status, [&] {
    const size_t actual = image_->fifo(image_->fifoIndex(fifo)).configure(depth);
    if (actualDepth) *actualDepth = actual;
  });
}

void SimSession::startFifo(uint32_t fifo, CallStatus* status) {
  operation(status, [&] {
    const size_t index = image_->fifoIndex(fifo);
    if (image_->fifo(index).start(nullptr)) image_->fifoChanged(index);
  });
}

void SimSession::stopFifo(uint32_t fifo, CallStatus* status) {
  operation(status, [&] { image_->fifo(image_->fifoIndex(fifo)).stop(); });
}

// -- FIFO data -----------------------------------------------------------------------

size_t SimSession::checkFifo(uint32_t number, const FifoAccess& access) const {
  const size_t index = image_->fifoIndex(number);
  const FifoDef& def = image_->bitfile().fifos[index];
  if (def.composite != access.composite || (!def.composite && def.type != access.type))
    fail(kSimStatusFifoTypeMismatch);
  if (def.composite && def.elementSize != access.elementSize)
    fail(kSimStatusFifoElementSizeMismatch);
  if (def.targetToHost != access.hostReads) fail(kSimStatusFifoWrongDirection);
  return index;
}

void SimSession::copyTransfer(uint32_t fifo, const FifoAccess& access, void* data, size_t count,
                              uint32_t timeout, bool* timedOut, size_t* remaining,
                              CallStatus* status) {
  operation(status, [&] {
    const Deadline deadline(timeout);
    const size_t index = checkFifo(fifo, access);
    if (timedOut == nullptr || (data == nullptr && count != 0)) fail(kSimStatusInvalidArgument);
    Fifo& f = image_->fifo(index);
    uint64_t generation = 0;
    if (f.start(&generation)) image_->fifoChanged(index);
    const Transfer t = access.hostReads ? f.read(data, count, deadline, generation, closing_)
                                        : f.write(data, count, deadline, generation, closing_);
    if (t.moved) image_->fifoChanged(index);
    *timedOut = t.timedOut;
    if (remaining) *remaining = t.remaining;
  });
}

void SimSession::acquireTransfer(uint32_t fifo, const FifoAccess& access, void** elements,
                                 size_t count, uint32_t timeout, bool* timedOut, size_t* acquired,
                                 size_t* remaining, CallStatus* status) {
  operation(status, [&] {
    const Deadline deadline(timeout);
    const size_t index = checkFifo(fifo, access);
    if (timedOut == nullptr || elements == nullptr || acquired == nullptr)
      fail(kSimStatusInvalidArgument);
    Fifo& f = image_->fifo(index);
    uint64_t generation = 0;
    if (f.start(&generation)) image_->fifoChanged(index);
    const Transfer t = f.acquire(count, deadline, generation, closing_);
    *timedOut = t.timedOut;
    *elements = t.timedOut ? nullptr : t.region;
    *acquired = t.moved;
    if (remaining) *remaining = t.remaining;
  });
}

#define KAVREL_SIM_FIFO_DEFS_(Name, CType)                                                         \
  void SimSession::readFifo##Name(uint32_t fifo, CType* data, size_t count, uint32_t timeout,      \
                                  bool* timedOut, size_t* remaining, CallStatus* status) {         \
    copyTransfer(fifo, {false, ElementType::Name, sizeof(CType), true}, data, count, timeout,      \
                 timedOut, remaining, status);                                                     \
  }                                                                                                \
  void SimSession::writeFifo##Name(uint32_t fifo, const CType* data, size_t count,                 \
                                   uint32_t timeout, bool* timedOut, size_t* remaining,            \
                                   CallStatus* status) {                                           \
    copyTransfer(fifo, {false, ElementType::Name, sizeof(CType), false}, const_cast<CType*>(data), \
                 count, timeout, timedOut, remaining, status);                                     \
  }                                                                                                \
  void SimSession::acquireFifoReadElements##Name(                                                  \
      uint32_t fifo, CType** elements, size_t count, uint32_t timeout, bool* timedOut,             \
      size_t* acquired, size_t* remaining, CallStatus* status) {                                   \
    acquireTransfer(fifo, {false, ElementType::Name, sizeof(CType), true},                         \
                    reinterpret_cast<void**>(elements), count, timeout, timedOut, acquired,        \
                    remaining, status);                                                            \
  }                                                                                                \
  void SimSession::acquireFifoWriteElements##Name(                                                 \
      uint32_t fifo, CType** elements, size_t count, uint32_t timeout, bool* timedOut,             \
      size_t* acquired, size_t* remaining, CallStatus* status) {                                   \
    acquireTransfer(fifo, {false, ElementType::Name, sizeof(CType), false},                        \
                    reinterpret_cast<void**>(elements), count, timeout, timedOut, acquired,        \
                    remaining, status);                                                            \
  }
KAVREL_FOR_EACH_ELEMENT_TYPE(KAVREL_SIM_FIFO_DEFS_)
#undef KAVREL_SIM_FIFO_DEFS_

void SimSession::releaseFifoElements(uint32_t fifo, size_t count, CallStatus* status) {
  operation(status, [&] {
    const size_t index = image_->fifoIndex(fifo);
    image_->fifo(index).release(count);
    if (count) image_->fifoChanged(index);
  });
}

// -- bitfile and private queries ------------------------------------------------------

const char* SimSession::getBitfileContents(CallStatus* status) {
  return operation(status, static_cast<const char*>(nullptr), true,
                   [&] { return bitfile_->text.c_str(); });
}

void SimSession::getBitfileWithoutBitstream(void* first, uint32_t* second, CallStatus* status) {
  operation(status, [&] {
    if (first == nullptr || second == nullptr) fail(kSimStatusInvalidArgument);
    *static_cast<const char**>(first) = bitfile_->textWithoutBitstream.c_str();
    *second = static_cast<uint32_t>(bitfile_->textWithoutBitstream.size());
  });
}

void SimSession::getBitfileSignature(void* first, void* second, CallStatus* status) {
  operation(status, [&] {
    if (first == nullptr || second == nullptr) fail(kSimStatusInvalidArgument);
    *static_cast<const char**>(first) = bitfile_->signature.c_str();
    *static_cast<uint32_t*>(second) = static_cast<uint32_t>(bitfile_->signature.size());
  });
}

void SimSession::findRegisterPrivate(uintptr_t a, uintptr_t b, uintptr_t, CallStatus* status) {
  operation(status, [&] {
    const char* name = reinterpret_cast<const char*>(a);
    auto* info = reinterpret_cast<KavrelSimRegisterInfo*>(b);
    if (name == nullptr || info == nullptr) fail(kSimStatusInvalidArgument);
    const Bitfile& bf = image_->bitfile();
    auto it = bf.registerByName.find(name);
    if (it == bf.registerByName.end()) fail(kSimStatusUnknownRegisterName);
    const RegisterDef& r = bf.registers[it->second];
    *info = KavrelSimRegisterInfo{r.offset, serviceOrder(r.type), r.indicator ? 1u : 0u, r.length};
  });
}

void SimSession::findFifoPrivate(uintptr_t a, uintptr_t b, uintptr_t, CallStatus* status) {
  operation(status, [&] {
    const char* name = reinterpret_cast<const char*>(a);
    auto* info = reinterpret_cast<KavrelSimFifoInfo*>(b);
    if (name == nullptr || info == nullptr) fail(kSimStatusInvalidArgument);
    const Bitfile& bf = image_->bitfile();
    auto it = bf.fifoByName.find(name);
    if (it == bf.fifoByName.end()) fail(kSimStatusUnknownFifoName);
    const FifoDef& f = bf.fifos[it->second];
    *info = KavrelSimFifoInfo{f.number, f.composite ? kElementComposite : serviceOrder(f.type),
                              f.targetToHost ? 1u : 0u, f.elementSize,
                              static_cast<uint32_t>(image_->fifo(it->second).depth())};
  });
}

void SimSession::getPeerToPeerFifoEndpoint(uint32_t fifo, uint32_t* endpoint, CallStatus* status) {
  operation(status, [&] {
    if (endpoint == nullptr) fail(kSimStatusInvalidArgument);
    image_->fifoIndex(fifo);
    *endpoint = (target_.id() << 16) | fifo;
  });
}

void SimSession::clientFunctionCall(uintptr_t a, uintptr_t b, uintptr_t, uintptr_t, uintptr_t,
                                    uintptr_t, CallStatus* status) {
  operation(status, [&] {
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
    fail(kSimStatusUnknownClientFunction);
  });
}

void SimSession::reservedOperation(CallStatus* status) {
  operation(status, 0, false, []() -> int { fail(kStatusNotSupported); });
}

// -- version 1: FIFO properties -------------------------------------------------------

void SimSession::setFifoProperty(uint32_t fifo, uint32_t property, int32_t typeCode,
                                 const void* value, size_t size, CallStatus* status) {
  operation(status, [&] {
    requireVersion(1);
    Fifo& f = image_->fifo(image_->fifoIndex(fifo));
    if (value == nullptr) fail(kSimStatusInvalidArgument);
    switch (property) {
      case kSimFifoPropertyDepth:
        if (typeCode == kTypePtr || typeCodeSize(typeCode) == 0 || size != typeCodeSize(typeCode))
          fail(kSimStatusFifoPropertyTypeMismatch);
        f.setPendingDepth(static_cast<size_t>(loadInteger(value, typeCode)));
        return;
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
  operation(status, [&] {
    requireVersion(1);
    Fifo& f = image_->fifo(image_->fifoIndex(fifo));
    if (value == nullptr) fail(kSimStatusInvalidArgument);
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
        if (typeCode != kTypePtr || size != sizeof(void*)) fail(kSimStatusFifoPropertyTypeMismatch);
        void* address = f.ringAddress();
        std::memcpy(value, &address, sizeof address);
        return;
      }
      default:
        fail(kSimStatusUnknownFifoProperty);
    }
    if (typeCode == kTypePtr || typeCodeSize(typeCode) == 0 || size != typeCodeSize(typeCode))
      fail(kSimStatusFifoPropertyTypeMismatch);
    storeInteger(integer, typeCode, value);
  });
}

void SimSession::commitFifoConfiguration(uint32_t fifo, CallStatus* status) {
  operation(status, [&] {
    requireVersion(1);
    image_->fifo(image_->fifoIndex(fifo)).commit();
  });
}

// -- version 2 and 3 ----------------------------------------------------------------

uint32_t SimSession::getFpgaViState(CallStatus* status) {
  return operation(status, uint32_t{0}, true, [&] {
    requireVersion(2);
    return image_->state();
  });
}

void SimSession::readFifoComposite(uint32_t fifo, void* data, uint32_t elementSize, size_t count,
                                   uint32_t timeout, bool* timedOut, size_t* remaining,
                                   CallStatus* status) {
  operation(status, [&] { requireVersion(3); });
  copyTransfer(fifo, {true, ElementType::U8, elementSize, true}, data, count, timeout, timedOut,
               remaining, status);
}

void SimSession::writeFifoComposite(uint32_t fifo, const void* data, uint32_t elementSize,
                                    size_t count, uint32_t timeout, bool* timedOut,
                                    size_t* remaining, CallStatus* status) {
  operation(status, [&] { requireVersion(3); });
  copyTransfer(fifo, {true, ElementType::U8, elementSize, false}, const_cast<void*>(data), count,
               timeout, timedOut, remaining, status);
}

void SimSession::acquireFifoReadElementsComposite(uint32_t fifo, void** elements,
                                                  uint32_t elementSize, size_t count,
                                                  uint32_t timeout, bool* timedOut,
                                                  size_t* acquired, size_t* remaining,
                                                  CallStatus* status) {
  operation(status, [&] { requireVersion(3); });
  acquireTransfer(fifo, {true, ElementType::U8, elementSize, true}, elements, count, timeout,
                  timedOut, acquired, remaining, status);
}

void SimSession::acquireFifoWriteElementsComposite(uint32_t fifo, void** elements,
                                                   uint32_t elementSize, size_t count,
                                                   uint32_t timeout, bool* timedOut,
                                                   size_t* acquired, size_t* remaining,
                                                   CallStatus* status) {
  operation(status, [&] { requireVersion(3); });
  acquireTransfer(fifo, {true, ElementType::U8, elementSize, false}, elements, count, timeout,
                  timedOut, acquired, remaining, status);
}

}  // namespace kavrel_sim
