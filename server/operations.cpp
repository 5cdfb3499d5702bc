#include "operations.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <optional>

#include "kavrel/kavrel.h"
#include "kavrel_sim/kavrel_sim.h"
#include "ring_memory.h"
#include "sim_functions.h"
#include "trevodevenum/session_operations.h"

namespace kavrel_server {
namespace wire = kavrel::wire::v1;
using oxerr::CallStatus;
using trevo::ElementType;
using trevo::IFpgaSession;

namespace {

// As a timeout this means no deadline: the loops still wait in slices of kWaitSliceMs, but leave
// out the check for elapsed time.
constexpr uint32_t kWaitForever = 0xFFFFFFFF;
constexpr uint32_t kComposite = KAVREL_SIM_ELEMENT_COMPOSITE;
constexpr size_t kMaxCompositeSize = 1 << 20;
constexpr size_t kMaxTransferBytes = size_t{256} << 20;  // a register array

// The typed operations of one element type, as member pointers.
template <typename C>
struct Typed {
  using Type = C;
  // withType fills these fields by position, so their order must match the list in its macro.
  // acquireRead and acquireWrite have the same type, so swapping those two would still compile and
  // send reads to the write side.
  C (IFpgaSession::*read)(uint32_t, bool, CallStatus*);
  void (IFpgaSession::*write)(uint32_t, C, bool, CallStatus*);
  void (IFpgaSession::*readArray)(uint32_t, C*, size_t, bool, CallStatus*);
  void (IFpgaSession::*writeArray)(uint32_t, const C*, size_t, bool, CallStatus*);
  void (IFpgaSession::*readFifo)(uint32_t, C*, size_t, uint32_t, bool*, size_t*, CallStatus*);
  void (IFpgaSession::*writeFifo)(uint32_t, const C*, size_t, uint32_t, bool*, size_t*,
                                  CallStatus*);
  void (IFpgaSession::*acquireRead)(uint32_t, C**, size_t, uint32_t, bool*, size_t*, size_t*,
                                    CallStatus*);
  void (IFpgaSession::*acquireWrite)(uint32_t, C**, size_t, uint32_t, bool*, size_t*, size_t*,
                                     CallStatus*);
};

// Calls f with the Typed of the element type number; false for an unknown number.
template <typename F>
bool withType(uint32_t type, F&& f) {
  switch (type) {
// Expands to one case per element type, and each returns true once f has run. f is therefore
// instantiated for every listed type and must compile for all of them, though one call runs at
// most one instance.
#define KAVREL_SERVER_TYPE_CASE_(Name, CType)                                       \
  case static_cast<uint32_t>(ElementType::Name):                                    \
    f(Typed<CType>{&IFpgaSession::read##Name, &IFpgaSession::write##Name,           \
                   &IFpgaSession::readArray##Name, &IFpgaSession::writeArray##Name, \
                   &IFpgaSession::readFifo##Name, &IFpgaSession::writeFifo##Name,   \
                   &IFpgaSession::acquireFifoReadElements##Name,                    \
                   &IFpgaSession::acquireFifoWriteElements##Name});                 \
    return true;
    KAVREL_FOR_EACH_ELEMENT_TYPE(KAVREL_SERVER_TYPE_CASE_)
#undef KAVREL_SERVER_TYPE_CASE_
  }
  return false;
}

// Numbers travel by position, and a missing one reads as 0. A composite acquire without its fourth
// number thus gets element size 0, which acquire refuses.
uint64_t arg(const wire::Request& r, int i) {
  return i < r.arg_size() ? r.arg(i) : 0;
}

// Runs attempt(slice, &timedOut, &status) in slices of at most kWaitSliceMs until it
// does not time out, the caller's timeout has passed, or the wait must end. A
// timed-out slice moved nothing, so slicing changes nothing the caller sees. A
// slice that times out sooner than it asked for was made to (an injected
// timeout), and that is the caller's answer.
template <typename Attempt>
void sliced(const WaitEnd& end, uint32_t timeout, bool* timedOut, CallStatus* status,
            Attempt&& attempt) {
  if (onVirtualClock(end.session.target())) {
    // Slices of wall time mean nothing to a virtual clock: each would time out at
    // once. The wait is one call, which ends at its virtual deadline, or when the
    // session closes.
    *status = oxerr::makeShortStatus();
    *timedOut = false;
    attempt(timeout, timedOut, status);
    return;
  }
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  for (;;) {
    uint32_t slice = timeout;
    if (timeout == kWaitForever) {
      slice = kWaitSliceMs;
    } else if (timeout != 0) {
      const auto spent =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      const uint32_t left = spent >= timeout ? 0 : timeout - static_cast<uint32_t>(spent);
      slice = left < kWaitSliceMs ? left : kWaitSliceMs;
    }
    *status = oxerr::makeShortStatus();
    *timedOut = false;
    const auto sliceStart = Clock::now();
    attempt(slice, timedOut, status);
    if (!*timedOut || status->code < 0 || slice == 0) return;
    if (Clock::now() - sliceStart < std::chrono::milliseconds(slice)) return;
    if (timeout != kWaitForever && Clock::now() - start >= std::chrono::milliseconds(timeout))
      return;
    if (end.now()) {
      *timedOut = false;
      status->code = kSimStatusSessionClosed;
      return;
    }
  }
}

// The numbers are added even when the status is a failure, in the order given, because the client
// can tell them apart only by position. Bools go out as 0 or 1.
void reply(wire::Reply* r, const CallStatus& status, std::initializer_list<uint64_t> out = {}) {
  r->set_code(status.code);
  for (uint64_t v : out) r->add_out(v);
}

// The object as the class of a later interface version, or nothing (with the code
// the library's own version gating gives) when the session's version lacks it.
template <typename Versioned>
Versioned* versioned(HostedSession& s, int32_t version, wire::Reply* r) {
  if (s.version() < version) {
    r->set_code(kStatusNotSupported);
    return nullptr;
  }
  // The cast is not checked at run time; the version test above is what makes it valid. On nullptr
  // the reply already holds its code, so callers just return.
  return static_cast<Versioned*>(&s.object());
}

void acquire(HostedSession& s, const wire::Request& q, wire::Reply* r, const WaitEnd& end) {
  const bool forRead = q.op() == wire::OP_ACQUIRE_READ;
  const uint32_t fifo = static_cast<uint32_t>(arg(q, 0));
  const size_t elementSize = transferElementSize(q.type(), arg(q, 3));
  if (elementSize == 0) return r->set_code(kSimStatusInvalidArgument);
  const Region region = acquireRegion(s, forRead, fifo, q.type(), elementSize, arg(q, 1),
                                      static_cast<uint32_t>(arg(q, 2)), end);
  r->set_code(region.code);
  for (uint64_t v : {uint64_t{region.timedOut}, uint64_t{region.count}, uint64_t{region.remaining}})
    r->add_out(v);
  if (region.code < 0 || region.timedOut || region.count == 0) return;
  if (region.at == nullptr) return r->set_code(kSimStatusInternalError);
  // Both directions send the region's bytes: a write region starts out as what
  // the ring holds there, as locally.
  auto held = s.rings().hold();
  if (s.rings().generation(fifo) != region.generation) return r->set_code(kSimStatusFifoStopped);
  // A client that shares the ring's memory (arg 4) gets where the region lies in
  // it, not its bytes: the region is then the ring's own there too.
  const std::optional<RingMemory::Place> place =
      arg(q, 4) != 0 ? RingMemory::instance().find(region.at, region.count * elementSize)
                     : std::nullopt;
  if (place) {
    r->add_out(place->file);
    r->add_out(place->offset);
  } else {
    r->set_data(region.at, region.count * elementSize);
  }
  if (!forRead)
    s.writeRegions().add(
        fifo, {region.at, region.count, elementSize, region.generation, 0, place.has_value()});
}

void release(HostedSession& s, const wire::Request& q, wire::Reply* r) {
  const uint32_t fifo = static_cast<uint32_t>(arg(q, 0));
  const size_t count = arg(q, 1);
  // The bytes go in and the region is released under the guard, so that no stop
  // or reset of another session comes between the check and the copy.
  auto held = s.rings().hold();
  if (!q.data().empty() &&
      !s.writeRegions().fill(fifo, count, q.data(), s.rings().generation(fifo)))
    return r->set_code(kSimStatusInvalidArgument);
  CallStatus status = oxerr::makeShortStatus();
  s.object().releaseFifoElements(fifo, count, &status);
  if (status.code >= 0) s.writeRegions().released(fifo, count);
  reply(r, status);
}

void registers(HostedSession& s, const wire::Request& q, wire::Reply* r) {
  const uint32_t offset = static_cast<uint32_t>(arg(q, 0));
  const bool flag = arg(q, 1) != 0;
  const size_t count = arg(q, 2);
  IFpgaSession& o = s.object();
  const bool known = withType(q.type(), [&](auto ops) {
    using C = typename decltype(ops)::Type;
    CallStatus status = oxerr::makeShortStatus();
    switch (q.op()) {
      case wire::OP_READ_REGISTER: {
        const C value = (o.*ops.read)(offset, flag, &status);
        reply(r, status);
        if (status.code >= 0) r->set_data(&value, sizeof value);
        return;
      }
      case wire::OP_WRITE_REGISTER: {
        C value{};
        if (q.data().size() != sizeof value) return r->set_code(kSimStatusInvalidArgument);
        std::memcpy(&value, q.data().data(), sizeof value);
        (o.*ops.write)(offset, value, flag, &status);
        return reply(r, status);
      }
      case wire::OP_READ_ARRAY: {
        if (count > kMaxTransferBytes / sizeof(C)) return r->set_code(kSimStatusInvalidArgument);
        std::vector<C> values(count);
        (o.*ops.readArray)(offset, values.data(), count, flag, &status);
        reply(r, status);
        if (status.code >= 0) r->set_data(values.data(), count * sizeof(C));
        return;
      }
      default: {
        // The count is checked before it is multiplied: a count whose byte size
        // wraps must not match a short message.
        if (count > kMaxTransferBytes / sizeof(C) || q.data().size() != count * sizeof(C))
          return r->set_code(kSimStatusInvalidArgument);
        std::vector<C> values(count);
        if (count != 0) std::memcpy(values.data(), q.data().data(), count * sizeof(C));
        (o.*ops.writeArray)(offset, values.data(), count, flag, &status);
        return reply(r, status);
      }
    }
  });
  if (!known) r->set_code(kSimStatusInvalidArgument);
}

}  // namespace

size_t transferElementSize(uint32_t type, uint64_t compositeSize) {
  // A composite size of 0 and one above 1048576 both come out as 0, the value that callers treat
  // as invalid; 1048576 itself is accepted.
  if (type == kComposite) return compositeSize <= kMaxCompositeSize ? compositeSize : 0;
  return kavrel_wire::elementSizeOf(type);
}

Region acquireRegion(HostedSession& s, bool forRead, uint32_t fifo, uint32_t type,
                     size_t elementSize, size_t count, uint32_t timeout, const WaitEnd& end) {
  Region region;
  void* elements = nullptr;
  CallStatus status{};
  IFpgaSession& o = s.object();
  // The generation is read just before each attempt: a region handed out by an
  // attempt belongs to it, unless a change came while the attempt ran.
  auto attempt = [&](auto&& call) {
    return [&, call](uint32_t slice, bool* to, CallStatus* st) {
      region.generation = s.rings().generation(fifo);
      call(slice, to, st);
    };
  };
  if (type == kComposite) {
    if (s.version() < 3) {
      region.code = kStatusNotSupported;
      return region;
    }
    auto& v3 = static_cast<trevo::IFpgaSession3&>(o);
    const auto size = static_cast<uint32_t>(elementSize);
    sliced(end, timeout, &region.timedOut, &status,
           attempt([&](uint32_t slice, bool* to, CallStatus* st) {
             if (forRead)
               v3.acquireFifoReadElementsComposite(fifo, &elements, size, count, slice, to,
                                                   &region.count, &region.remaining, st);
             else
               v3.acquireFifoWriteElementsComposite(fifo, &elements, size, count, slice, to,
                                                    &region.count, &region.remaining, st);
           }));
  } else {
    const bool known = withType(type, [&](auto ops) {
      using C = typename decltype(ops)::Type;
      C* typed = nullptr;
      sliced(end, timeout, &region.timedOut, &status,
             attempt([&](uint32_t slice, bool* to, CallStatus* st) {
               (o.*(forRead ? ops.acquireRead : ops.acquireWrite))(
                   fifo, &typed, count, slice, to, &region.count, &region.remaining, st);
             }));
      elements = typed;
    });
    if (!known) status.code = kSimStatusInvalidArgument;
  }
  region.code = status.code;
  region.at = static_cast<uint8_t*>(elements);
  return region;
}

CopyResult copyFifo(HostedSession& s, bool hostReads, uint32_t fifo, uint32_t type,
                    size_t elementSize, void* data, size_t count, uint32_t timeout,
                    const WaitEnd& end) {
  CopyResult result;
  CallStatus status{};
  IFpgaSession& o = s.object();
  if (type == kComposite) {
    if (s.version() < 3) {
      result.code = kStatusNotSupported;
      return result;
    }
    auto& v3 = static_cast<trevo::IFpgaSession3&>(o);
    // Each slice asks for the whole count again from the start of data, which is right only
    // because a slice that timed out moved nothing.
    sliced(end, timeout, &result.timedOut, &status, [&](uint32_t slice, bool* to, CallStatus* st) {
      if (hostReads)
        v3.readFifoComposite(fifo, data, static_cast<uint32_t>(elementSize), count, slice, to,
                             &result.remaining, st);
      else
        v3.writeFifoComposite(fifo, data, static_cast<uint32_t>(elementSize), count, slice, to,
                              &result.remaining, st);
    });
  } else {
    const bool known = withType(type, [&](auto ops) {
      using C = typename decltype(ops)::Type;
      // elementSize plays no part in this branch, so data must have been sized for count elements
      // of the type's own size.
      C* typed = static_cast<C*>(data);
      sliced(end, timeout, &result.timedOut, &status,
             [&](uint32_t slice, bool* to, CallStatus* st) {
               // readFifo and writeFifo differ in the const of their data pointer, so they cannot
               // share one conditional expression as the two acquire calls do.
               if (hostReads)
                 (o.*ops.readFifo)(fifo, typed, count, slice, to, &result.remaining, st);
               else
                 (o.*ops.writeFifo)(fifo, typed, count, slice, to, &result.remaining, st);
             });
    });
    if (!known) status.code = kSimStatusInvalidArgument;
  }
  result.code = status.code;
  return result;
}

namespace {

// One unary call as its handler sees it.
struct Call {
  HostedSession& s;
  const wire::Request& q;
  wire::Reply* r;
  const WaitEnd& end;
  const BitfilePaths& bitfiles;
  IFpgaSession& o;
  CallStatus status;
  uint32_t a0;
};

// The handler of each unary call that the list of session operations names; a
// call the list names without a handler here does not build.
template <int Wire>
struct Serve;
#define KAVREL_SERVE_(WIRE)       \
  template <>                     \
  struct Serve<wire::OP_##WIRE> { \
    static void run(Call& c);     \
  };                              \
  void Serve<wire::OP_##WIRE>::run(Call& c)

// Close and resource sessions change the client's sessions: the service
// carries them out before it dispatches here.
KAVREL_SERVE_(CLOSE) {
  c.r->set_code(kSimStatusInvalidArgument);
}
KAVREL_SERVE_(CREATE_RESOURCE) {
  c.r->set_code(kSimStatusInvalidArgument);
}

KAVREL_SERVE_(OPEN) {
  int32_t code = 0;
  const std::optional<std::string> path = c.bitfiles.resolve(c.q.text(), &code);
  if (!path) {
    c.r->set_failure(BitfilePaths::refusal(c.q.text(), code));
    return c.r->set_code(code);
  }
  // An open leaves the rings as they are: with other sessions on the target it
  // shares their image (a different one is refused as busy), and without them
  // nobody holds a region.
  c.o.open(path->c_str(), c.q.text2().c_str(), c.a0, &c.status);
  if (c.status.code < 0)
    c.r->set_failure(BitfilePaths::asRequested(targetSentence(), *path, c.q.text()));
  reply(c.r, c.status);
}

KAVREL_SERVE_(READ_REGISTER) {
  registers(c.s, c.q, c.r);
}
KAVREL_SERVE_(WRITE_REGISTER) {
  registers(c.s, c.q, c.r);
}
KAVREL_SERVE_(READ_ARRAY) {
  registers(c.s, c.q, c.r);
}
KAVREL_SERVE_(WRITE_ARRAY) {
  registers(c.s, c.q, c.r);
}

KAVREL_SERVE_(DOWNLOAD) {
  bool lost = false;
  RingGuard::Change change(c.s.rings(), RingGuard::kAllFifos);
  c.s.writeRegions().forgetAll();
  c.o.download(&lost, &c.status);
  reply(c.r, c.status, {lost});
}
KAVREL_SERVE_(RESET) {
  RingGuard::Change change(c.s.rings(), RingGuard::kAllFifos);
  c.s.writeRegions().forgetAll();
  c.o.reset(&c.status);
  reply(c.r, c.status);
}
KAVREL_SERVE_(ABORT) {
  RingGuard::Change change(c.s.rings(), RingGuard::kAllFifos);
  c.s.writeRegions().forgetAll();
  c.o.abort(&c.status);
  reply(c.r, c.status);
}
KAVREL_SERVE_(RUN) {
  // A run with attributes may reset the image first; a plain one starts it and
  // leaves its FIFOs as they are.
  std::optional<RingGuard::Change> change;
  if (c.a0 != 0) change.emplace(c.s.rings(), RingGuard::kAllFifos);
  bool already = false;
  c.o.run(c.a0, &already, &c.status);
  reply(c.r, c.status, {already});
}

KAVREL_SERVE_(RESERVE_IRQ) {
  c.o.reserveIrqContext(&c.status);
  reply(c.r, c.status);
}
KAVREL_SERVE_(UNRESERVE_IRQ) {
  c.o.unreserveIrqContext(&c.status);
  reply(c.r, c.status);
}
KAVREL_SERVE_(WAIT_IRQS) {
  bool timedOut = false;
  uint32_t asserted = 0;
  sliced(c.end, static_cast<uint32_t>(arg(c.q, 1)), &timedOut, &c.status,
         [&](uint32_t slice, bool* to, CallStatus* st) {
           asserted = c.o.waitOnIrqs(c.a0, slice, to, st);
         });
  reply(c.r, c.status, {asserted, timedOut});
}
KAVREL_SERVE_(ACK_IRQS) {
  c.o.acknowledgeIrqs(c.a0, &c.status);
  reply(c.r, c.status);
}

KAVREL_SERVE_(CONFIGURE_FIFO) {
  size_t actual = 0;
  RingGuard::Change change(c.s.rings(), c.a0);
  c.o.configureFifo(c.a0, arg(c.q, 1), &actual, &c.status);
  reply(c.r, c.status, {actual});
}
KAVREL_SERVE_(START_FIFO) {
  c.o.startFifo(c.a0, &c.status);
  reply(c.r, c.status);
}
KAVREL_SERVE_(STOP_FIFO) {
  RingGuard::Change change(c.s.rings(), c.a0);
  c.s.writeRegions().forget(c.a0);
  c.o.stopFifo(c.a0, &c.status);
  reply(c.r, c.status);
}
KAVREL_SERVE_(ACQUIRE_READ) {
  acquire(c.s, c.q, c.r, c.end);
}
KAVREL_SERVE_(ACQUIRE_WRITE) {
  acquire(c.s, c.q, c.r, c.end);
}
KAVREL_SERVE_(RELEASE) {
  release(c.s, c.q, c.r);
}

KAVREL_SERVE_(BITFILE_CONTENTS) {
  const char* text = c.o.getBitfileContents(&c.status);
  reply(c.r, c.status);
  if (c.status.code >= 0 && text != nullptr) c.r->set_text(text);
}
// The bitfile's text without its bitstream, or its signature: a pointer and a
// length.
template <typename Query>
void bitfileText(Call& c, Query&& query) {
  const char* text = nullptr;
  uint32_t length = 0;
  query(&text, &length);
  reply(c.r, c.status);
  if (c.status.code >= 0 && text != nullptr) c.r->set_text(std::string(text, length));
}
KAVREL_SERVE_(BITFILE_WITHOUT_BITSTREAM) {
  bitfileText(c, [&](const char** text, uint32_t* length) {
    c.o.getBitfileWithoutBitstream(text, length, &c.status);
  });
}
KAVREL_SERVE_(BITFILE_SIGNATURE) {
  bitfileText(c, [&](const char** text, uint32_t* length) {
    c.o.getBitfileSignature(text, length, &c.status);
  });
}
static_assert(sizeof(KavrelSimRegisterInfo) == kavrel_wire::kRegisterInfoBytes &&
                  sizeof(KavrelSimFifoInfo) == kavrel_wire::kFifoInfoBytes,
              "the wire's private lookups carry the target's descriptions whole");
static_assert(kSimStatusSessionClosed == kavrel_wire::kTargetSessionClosed,
              "a call slot that the server ends answers as the target does");

KAVREL_SERVE_(FIND_REGISTER) {
  KavrelSimRegisterInfo info{};
  c.o.findRegisterPrivate(reinterpret_cast<uintptr_t>(c.q.text().c_str()),
                          reinterpret_cast<uintptr_t>(&info), 0, &c.status);
  reply(c.r, c.status);
  if (c.status.code >= 0) c.r->set_data(&info, sizeof info);
}
KAVREL_SERVE_(FIND_FIFO) {
  KavrelSimFifoInfo info{};
  c.o.findFifoPrivate(reinterpret_cast<uintptr_t>(c.q.text().c_str()),
                      reinterpret_cast<uintptr_t>(&info), 0, &c.status);
  reply(c.r, c.status);
  if (c.status.code >= 0) c.r->set_data(&info, sizeof info);
}
KAVREL_SERVE_(P2P_ENDPOINT) {
  uint32_t endpoint = 0;
  c.o.getPeerToPeerFifoEndpoint(c.a0, &endpoint, &c.status);
  reply(c.r, c.status, {endpoint});
}
KAVREL_SERVE_(CLIENT_FUNCTION) {
  const char* text = nullptr;
  c.o.clientFunctionCall(c.a0, reinterpret_cast<uintptr_t>(&text), 0, 0, 0, 0, &c.status);
  reply(c.r, c.status);
  if (c.status.code >= 0 && text != nullptr) c.r->set_text(text);
}
KAVREL_SERVE_(RESERVED) {
  c.o.reservedOperation(&c.status);
  reply(c.r, c.status);
}

// A FIFO property's value: at most 64 bytes, as the library passes them.
struct PropertyArgs {
  uint32_t property;
  int32_t typeCode;
  size_t size;
};
bool propertyArgs(Call& c, PropertyArgs* p) {
  p->property = static_cast<uint32_t>(arg(c.q, 1));
  p->typeCode = static_cast<int32_t>(static_cast<uint32_t>(arg(c.q, 2)));
  p->size = arg(c.q, 3);
  if (p->size <= 64) return true;
  c.r->set_code(kSimStatusInvalidArgument);
  return false;
}
KAVREL_SERVE_(SET_FIFO_PROPERTY) {
  auto* v1 = versioned<trevo::IFpgaSession1>(c.s, 1, c.r);
  PropertyArgs p{};
  if (v1 == nullptr || !propertyArgs(c, &p)) return;
  if (c.q.data().size() != p.size) return c.r->set_code(kSimStatusInvalidArgument);
  uint8_t value[64] = {};
  std::memcpy(value, c.q.data().data(), p.size);
  RingGuard::Change change(c.s.rings(), c.a0);
  v1->setFifoProperty(c.a0, p.property, p.typeCode, value, p.size, &c.status);
  reply(c.r, c.status);
}
KAVREL_SERVE_(GET_FIFO_PROPERTY) {
  auto* v1 = versioned<trevo::IFpgaSession1>(c.s, 1, c.r);
  PropertyArgs p{};
  if (v1 == nullptr || !propertyArgs(c, &p)) return;
  uint8_t value[64] = {};
  v1->getFifoProperty(c.a0, p.property, p.typeCode, value, p.size, &c.status);
  reply(c.r, c.status);
  if (c.status.code >= 0) c.r->set_data(value, p.size);
}
KAVREL_SERVE_(COMMIT_FIFO) {
  auto* v1 = versioned<trevo::IFpgaSession1>(c.s, 1, c.r);
  if (v1 == nullptr) return;
  RingGuard::Change change(c.s.rings(), c.a0);
  v1->commitFifoConfiguration(c.a0, &c.status);
  reply(c.r, c.status);
}
KAVREL_SERVE_(GET_STATE) {
  auto* v2 = versioned<trevo::IFpgaSession2>(c.s, 2, c.r);
  if (v2 == nullptr) return;
  const uint32_t state = v2->getFpgaViState(&c.status);
  reply(c.r, c.status, {state});
}
#undef KAVREL_SERVE_

// The handlers by wire number, from the list of session operations.
using Handler = void (*)(Call&);
using Handlers = std::array<Handler, wire::Op_ARRAYSIZE>;
template <int Number>
constexpr void addHandler(Handlers& handlers) {
  if constexpr (Number != 0) handlers[Number] = &Serve<Number>::run;
}
constexpr Handlers makeHandlers() {
  Handlers handlers{};
#define KAVREL_SERVER_HANDLER_(name, Return, Parameters, Arguments, reporting, version, resource, \
                               waits, WIRE, number)                                               \
  addHandler<number>(handlers);
  TREVO_FOR_EACH_SESSION_OPERATION(KAVREL_SERVER_HANDLER_)
#undef KAVREL_SERVER_HANDLER_
  return handlers;
}
constexpr Handlers kHandlers = makeHandlers();

}  // namespace

void carryOut(HostedSession& s, const wire::Request& q, wire::Reply* r, const WaitEnd& end,
              const BitfilePaths& bitfiles) {
  const int op = q.op();
  const Handler handler =
      op >= 0 && op < static_cast<int>(kHandlers.size()) ? kHandlers[op] : nullptr;
  if (handler == nullptr) return r->set_code(kSimStatusInvalidArgument);
  Call call{s,
            q,
            r,
            end,
            bitfiles,
            s.object(),
            oxerr::makeShortStatus(),
            static_cast<uint32_t>(arg(q, 0))};
  handler(call);
}

}  // namespace kavrel_server
