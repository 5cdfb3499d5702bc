#include "remote_session.h"

#include <algorithm>
#include <cstring>

#include "failure_text.h"
#include "kavrel/kavrel.h"
#include "kavrel_remote/remote_status_codes.h"
#include "trevodevenum/element_types.h"

namespace kavrel_remote {
namespace wire = kavrel::wire::v1;
namespace {

constexpr uint32_t kWaitForever = 0xFFFFFFFF;
constexpr uint32_t kAllFifos = ~0u;
// The wire numbers composite FIFO elements after the element types.
constexpr uint32_t kCompositeType = static_cast<uint32_t>(trevo::kElementTypeCount);
// A FIFO property whose value is an address in the server's process.
constexpr uint32_t kRingAddressProperty = 6;

// Merges code into the caller's status. oxerr::takesCode decides whether it replaces the code
// already there, and with a null status the code is dropped.
void report(CallStatus* status, int32_t code) {
  if (status != nullptr && oxerr::takesCode(status->code, code)) status->code = code;
}

// Operations do nothing once the status holds an error, so a caller can chain calls and check at
// the end. A positive code is a warning and does not stop them; a null status counts as no
// failure.
bool failedBefore(const CallStatus* status) {
  return status != nullptr && status->code < 0;
}

}  // namespace

// The shared pointer keeps the connection, and with it the Attach stream, alive for as long as a
// session uses it. A null traditional means the object offers no traditional session.
RemoteSession::RemoteSession(std::shared_ptr<Connection> connection, uint64_t id, int32_t version,
                             std::string target, TraditionalFactory traditional)
    : connection_(std::move(connection)),
      id_(id),
      version_(version),
      target_(std::move(target)),
      traditional_(traditional) {}

std::chrono::milliseconds RemoteSession::deadlineFor(uint32_t waitMs) const {
  if (waitMs == kWaitForever) return std::chrono::milliseconds(0);
  return connection_->deadline() + std::chrono::milliseconds(waitMs);
}

bool RemoteSession::call(wire::Request& request, wire::Reply* reply, CallStatus* status,
                         uint32_t waitMs) {
  if (failedBefore(status)) return false;
  if (connection_->broken()) {
    report(status, kRemoteStatusServerUnreachable);
    return false;
  }
  request.set_session(id_);
  wire::Reply local;
  wire::Reply* answer = reply ? reply : &local;
  CallSlot::Outcome through;
  if (slot_ && slotCarries(request)) through = slot_->call(request, answer, deadlineFor(waitMs));
  if (through && *through != 0) {
    report(status, *through);
    return false;
  }
  if (!through) {
    grpc::ClientContext context;
    connection_->prepare(context, deadlineFor(waitMs));
    const grpc::Status rpc = connection_->target(id_).Call(&context, request, answer);
    if (!rpc.ok()) {
      report(status, connection_->failed(rpc));
      return false;
    }
  }
  report(status, answer->code());
  // A failure's sentence is the server's, or none: never one of an earlier failure.
  if (answer->code() < 0) reportFailureText(answer->failure());
  return answer->code() >= 0;
}

bool RemoteSession::slotCarries(const wire::Request& request) {
  switch (request.op()) {
    case wire::OP_OPEN:
    case wire::OP_CLOSE:
    case wire::OP_CREATE_RESOURCE:
    case wire::OP_DOWNLOAD:
    case wire::OP_BITFILE_CONTENTS:
    case wire::OP_BITFILE_WITHOUT_BITSTREAM:
    case wire::OP_BITFILE_SIGNATURE:
      return false;
    case wire::OP_READ_ARRAY: {
      const size_t size = kavrel_wire::elementSizeOf(request.type());
      const uint64_t count = request.arg_size() > 2 ? request.arg(2) : 0;
      return size != 0 && count <= kavrel_wire::kSlotMessageBytes / size &&
             CallSlot::fits(count * size);
    }
    case wire::OP_ACQUIRE_READ:
    case wire::OP_ACQUIRE_WRITE: {
      const uint64_t count = request.arg_size() > 1 ? request.arg(1) : 0;
      const uint64_t size = request.arg_size() > 3 ? request.arg(3) : 0;
      return size != 0 && count <= kavrel_wire::kSlotMessageBytes / size &&
             CallSlot::fits(count * size);
    }
    default:
      return true;
  }
}

// For operations whose input is just a list of numbers. Their order in args is the order the
// server reads them in, so it must not change on one side alone.
bool RemoteSession::simple(wire::Op op, CallStatus* status, std::vector<uint64_t> args,
                           wire::Reply* reply) {
  wire::Request request;
  request.set_op(op);
  for (uint64_t a : args) request.add_arg(a);
  return call(request, reply, status);
}

// -- object -----------------------------------------------------------------------

int32_t RemoteSession::getInterfaceVersion() {
  return version_;
}

#define KAVREL_REMOTE_TYPED_OPS_(Name, CType)                                                      \
  CType RemoteSession::read##Name(uint32_t offset, bool flag, CallStatus* status) {                \
    CType value{};                                                                                 \
    readRegister(typeNumber(trevo::ElementType::Name), offset, flag, &value, sizeof value, 1,      \
                 false, status);                                                                   \
    return value;                                                                                  \
  }                                                                                                \
  void RemoteSession::write##Name(uint32_t offset, CType value, bool flag, CallStatus* status) {   \
    writeRegister(typeNumber(trevo::ElementType::Name), offset, flag, &value, sizeof value, 1,     \
                  false, status);                                                                  \
  }                                                                                                \
  void RemoteSession::readArray##Name(uint32_t offset, CType* array, size_t count, bool flag,      \
                                      CallStatus* status) {                                        \
    readRegister(typeNumber(trevo::ElementType::Name), offset, flag, array, sizeof(CType), count,  \
                 true, status);                                                                    \
  }                                                                                                \
  void RemoteSession::writeArray##Name(uint32_t offset, const CType* array, size_t count,          \
                                       bool flag, CallStatus* status) {                            \
    writeRegister(typeNumber(trevo::ElementType::Name), offset, flag, array, sizeof(CType), count, \
                  true, status);                                                                   \
  }                                                                                                \
  void RemoteSession::readFifo##Name(uint32_t fifo, CType* data, size_t count, uint32_t timeout,   \
                                     bool* timedOut, size_t* remaining, CallStatus* status) {      \
    readFifo(fifo, typeNumber(trevo::ElementType::Name), sizeof(CType), data, count, timeout,      \
             timedOut, remaining, status);                                                         \
  }                                                                                                \
  void RemoteSession::writeFifo##Name(uint32_t fifo, const CType* data, size_t count,              \
                                      uint32_t timeout, bool* timedOut, size_t* remaining,         \
                                      CallStatus* status) {                                        \
    writeFifo(fifo, typeNumber(trevo::ElementType::Name), sizeof(CType), data, count, timeout,     \
              timedOut, remaining, status);                                                        \
  }                                                                                                \
  void RemoteSession::acquireFifoReadElements##Name(                                               \
      uint32_t fifo, CType** elements, size_t count, uint32_t timeout, bool* timedOut,             \
      size_t* acquired, size_t* remaining, CallStatus* status) {                                   \
    acquire(true, fifo, typeNumber(trevo::ElementType::Name), sizeof(CType),                       \
            reinterpret_cast<void**>(elements), count, timeout, timedOut, acquired, remaining,     \
            status);                                                                               \
  }                                                                                                \
  void RemoteSession::acquireFifoWriteElements##Name(                                              \
      uint32_t fifo, CType** elements, size_t count, uint32_t timeout, bool* timedOut,             \
      size_t* acquired, size_t* remaining, CallStatus* status) {                                   \
    acquire(false, fifo, typeNumber(trevo::ElementType::Name), sizeof(CType),                      \
            reinterpret_cast<void**>(elements), count, timeout, timedOut, acquired, remaining,     \
            status);                                                                               \
  }
KAVREL_FOR_EACH_ELEMENT_TYPE(KAVREL_REMOTE_TYPED_OPS_)
#undef KAVREL_REMOTE_TYPED_OPS_

trevo::ITraditionalSession* RemoteSession::getTraditionalSession(int32_t, CallStatus* status) {
  if (failedBefore(status)) return nullptr;
  // Traditional sessions, like handles, belong to this process's services.
  if (traditional_ == nullptr) {
    // Reached by objects opened through the FPGA server and by those from createResourceSession,
    // which are both built without a factory.
    report(status, kStatusNotSupported);
    return nullptr;
  }
  return traditional_(target_.c_str());
}

// The new object has a server session id of its own but shares this one's connection and target.
// It is independent of this object and needs its own close or release.
trevo::IFpgaSession* RemoteSession::createResourceSession(CallStatus* status) {
  wire::Reply reply;
  if (!simple(wire::OP_CREATE_RESOURCE, status, {}, &reply)) return nullptr;
  return new RemoteSession(connection_, reply.session(), reply.interface_version(), target_,
                           nullptr);
}

void RemoteSession::open(const char* bitfile, const char* signature, uint32_t attribute,
                         CallStatus* status) {
  if (failedBefore(status)) return;
  if (bitfile == nullptr) return report(status, kRemoteStatusInvalidArgument);
  wire::Request request;
  request.set_op(wire::OP_OPEN);
  request.add_arg(attribute);
  request.set_text(bitfile);
  if (signature != nullptr) request.set_text2(signature);
  wire::Reply reply;
  call(request, &reply, status);
  // As a local open does: a success leaves no sentence of an earlier failure.
  reportFailureText(reply.failure());
}

void RemoteSession::giveUp(bool close, uint32_t attribute, CallStatus* status) {
  // The object goes whatever the server says; a server that cannot be reached
  // closes the session itself when this process's connection ends.
  wire::Request request;
  request.set_op(wire::OP_CLOSE);
  request.add_arg(attribute);
  // Tells the server which of the two ways of giving up this is: 0 for close, 1 for release.
  request.add_arg(close ? 0 : 1);
  // call() sends nothing when its status already holds an error. A fresh status lets the close go
  // out even if the caller arrives with an earlier failure, and its outcome is merged into the
  // caller's status afterwards.
  CallStatus own = oxerr::makeShortStatus();
  call(request, nullptr, &own);
  if (own.code != 0) report(status, own.code);
  // No member may be touched after this, and neither the object, its kept texts nor its acquired
  // FIFO regions may be used by the caller any more.
  delete this;
}

void RemoteSession::close(uint32_t attribute, CallStatus* status) {
  giveUp(true, attribute, status);
}

// With no status to fill, a failure on the server stays unseen here.
void RemoteSession::release() {
  giveUp(false, 0, nullptr);
}

// -- registers ----------------------------------------------------------------------

void RemoteSession::readRegister(uint32_t type, uint32_t offset, bool flag, void* out,
                                 size_t elementSize, size_t count, bool array, CallStatus* status) {
  if (failedBefore(status)) return;
  if (array && count != 0 && out == nullptr) return report(status, kRemoteStatusInvalidArgument);
  wire::Request request;
  request.set_op(array ? wire::OP_READ_ARRAY : wire::OP_READ_REGISTER);
  request.set_type(type);
  request.add_arg(offset);
  request.add_arg(flag);
  request.add_arg(count);
  wire::Reply reply;
  if (!call(request, &reply, status)) return;
  if (reply.data().size() != elementSize * count) return report(status, kRemoteStatusInternalError);
  if (count != 0) std::memcpy(out, reply.data().data(), reply.data().size());
}

void RemoteSession::writeRegister(uint32_t type, uint32_t offset, bool flag, const void* in,
                                  size_t elementSize, size_t count, bool array,
                                  CallStatus* status) {
  if (failedBefore(status)) return;
  if (array && count != 0 && in == nullptr) return report(status, kRemoteStatusInvalidArgument);
  if (count > kavrel_wire::kMaxMessageBytes / elementSize)
    return report(status, kRemoteStatusInvalidArgument);
  wire::Request request;
  request.set_op(array ? wire::OP_WRITE_ARRAY : wire::OP_WRITE_REGISTER);
  request.set_type(type);
  request.add_arg(offset);
  request.add_arg(flag);
  request.add_arg(count);
  if (count != 0) request.set_data(in, elementSize * count);
  call(request, nullptr, status);
}

// -- image --------------------------------------------------------------------------

void RemoteSession::download(bool* sessionLost, CallStatus* status) {
  // Marked before the request goes out, so from here on a release no longer sends elements written
  // into the old regions, whatever the server answers.
  discardRegions(kAllFifos);
  wire::Reply reply;
  simple(wire::OP_DOWNLOAD, status, {}, &reply);
  // Read even when the download failed, as long as the server sent the value. Without one,
  // *sessionLost keeps what the caller put there.
  if (sessionLost != nullptr && reply.out_size() > 0) *sessionLost = reply.out(0) != 0;
}

void RemoteSession::reset(CallStatus* status) {
  discardRegions(kAllFifos);
  simple(wire::OP_RESET, status);
}

void RemoteSession::abort(CallStatus* status) {
  discardRegions(kAllFifos);
  simple(wire::OP_ABORT, status);
}

void RemoteSession::run(uint32_t attribute, bool* alreadyRunning, CallStatus* status) {
  wire::Reply reply;
  if (!simple(wire::OP_RUN, status, {attribute}, &reply)) return;
  // Written only after success or a warning; on failure the caller's value stays as it was.
  if (alreadyRunning != nullptr && reply.out_size() > 0) *alreadyRunning = reply.out(0) != 0;
}

// -- interrupts ---------------------------------------------------------------------

void* RemoteSession::reserveIrqContext(CallStatus* status) {
  // The context lives on the server; the pointer only tells success apart.
  return simple(wire::OP_RESERVE_IRQ, status) ? this : nullptr;
}

// Needs no context pointer, because the session id alone tells the server whose context to free.
void RemoteSession::unreserveIrqContext(CallStatus* status) {
  simple(wire::OP_UNRESERVE_IRQ, status);
}

uint32_t RemoteSession::waitOnIrqs(uint32_t irqs, uint32_t timeout, bool* timedOut,
                                   CallStatus* status) {
  wire::Request request;
  request.set_op(wire::OP_WAIT_IRQS);
  request.add_arg(irqs);
  request.add_arg(timeout);
  wire::Reply reply;
  // The timeout is used twice: the server waits by it, and it lengthens the call's deadline so
  // that the wait can run out there first. A failure returns 0, with *timedOut left as it was.
  if (!call(request, &reply, status, timeout) || reply.out_size() < 2) return 0;
  if (timedOut != nullptr) *timedOut = reply.out(1) != 0;
  return static_cast<uint32_t>(reply.out(0));
}

void RemoteSession::acknowledgeIrqs(uint32_t irqs, CallStatus* status) {
  simple(wire::OP_ACK_IRQS, status, {irqs});
}

// -- FIFO control ------------------------------------------------------------------

void RemoteSession::configureFifo(uint32_t fifo, size_t depth, size_t* actualDepth,
                                  CallStatus* status) {
  wire::Reply reply;
  if (!simple(wire::OP_CONFIGURE_FIFO, status, {fifo, depth}, &reply)) return;
  // The server may settle on another depth than the one asked for, so the answer's value is passed
  // on, not the request's.
  if (actualDepth != nullptr && reply.out_size() > 0) *actualDepth = reply.out(0);
}

void RemoteSession::startFifo(uint32_t fifo, CallStatus* status) {
  simple(wire::OP_START_FIFO, status, {fifo});
}

void RemoteSession::stopFifo(uint32_t fifo, CallStatus* status) {
  // Only this FIFO's regions are marked; those of other FIFOs stay usable.
  discardRegions(fifo);
  simple(wire::OP_STOP_FIFO, status, {fifo});
}

// -- FIFO copies -----------------------------------------------------------------------

bool RemoteSession::startCopy(uint32_t fifo, uint32_t type, size_t elementSize, bool hasData,
                              size_t count, uint32_t timeout, wire::FifoCopy* header,
                              CallStatus* status) {
  if (failedBefore(status)) return false;
  if ((!hasData && count != 0) || elementSize == 0) {
    report(status, kRemoteStatusInvalidArgument);
    return false;
  }
  if (connection_->broken()) {
    report(status, kRemoteStatusServerUnreachable);
    return false;
  }
  header->set_session(id_);
  header->set_fifo(fifo);
  header->set_type(type);
  header->set_element_size(static_cast<uint32_t>(elementSize));
  header->set_count(count);
  header->set_timeout(timeout);
  return true;
}

void RemoteSession::readFifo(uint32_t fifo, uint32_t type, size_t elementSize, void* data,
                             size_t count, uint32_t timeout, bool* timedOut, size_t* remaining,
                             CallStatus* status) {
  wire::FifoCopy request;
  if (!startCopy(fifo, type, elementSize, data != nullptr, count, timeout, &request, status))
    return;
  if (copyThroughSlot(true, request, data, elementSize, count, timedOut, remaining, status)) return;
  grpc::ClientContext context;
  connection_->prepare(context, deadlineFor(timeout));
  auto reader = connection_->target(id_).ReadFifo(&context, request);
  const size_t total = elementSize * count;
  size_t received = 0;
  wire::FifoCopyReply chunk;
  wire::FifoCopyReply last;
  bool overrun = false;
  while (reader->Read(&chunk)) {
    const std::string& bytes = chunk.data();
    if (bytes.size() > total - received) {
      overrun = true;
    } else if (!bytes.empty()) {
      std::memcpy(static_cast<uint8_t*>(data) + received, bytes.data(), bytes.size());
      received += bytes.size();
    }
    last.set_code(chunk.code());
    last.set_timed_out(chunk.timed_out());
    last.set_remaining(chunk.remaining());
  }
  const grpc::Status rpc = reader->Finish();
  if (!rpc.ok()) return report(status, connection_->failed(rpc));
  if (overrun || (last.code() >= 0 && !last.timed_out() && received != total))
    return report(status, kRemoteStatusInternalError);
  report(status, last.code());
  if (timedOut != nullptr) *timedOut = last.timed_out();
  if (remaining != nullptr) *remaining = last.remaining();
}

void RemoteSession::writeFifo(uint32_t fifo, uint32_t type, size_t elementSize, const void* data,
                              size_t count, uint32_t timeout, bool* timedOut, size_t* remaining,
                              CallStatus* status) {
  wire::FifoCopy chunk;
  if (!startCopy(fifo, type, elementSize, data != nullptr, count, timeout, &chunk, status)) return;
  if (copyThroughSlot(false, chunk, const_cast<void*>(data), elementSize, count, timedOut,
                      remaining, status))
    return;
  grpc::ClientContext context;
  connection_->prepare(context, deadlineFor(timeout));
  wire::FifoCopyReply reply;
  auto writer = connection_->target(id_).WriteFifo(&context, &reply);
  const size_t total = elementSize * count;
  size_t sent = 0;
  // The first message carries the header even for an empty transfer; the HTTP/2
  // window holds the rest back while the server cannot take more.
  do {
    const size_t n = std::min(kavrel_wire::kChunkBytes, total - sent);
    chunk.set_data(static_cast<const uint8_t*>(data) + sent, n);
    sent += n;
    if (!writer->Write(chunk)) break;
    chunk.Clear();
  } while (sent < total);
  writer->WritesDone();
  const grpc::Status rpc = writer->Finish();
  if (!rpc.ok()) return report(status, connection_->failed(rpc));
  report(status, reply.code());
  if (timedOut != nullptr) *timedOut = reply.timed_out();
  if (remaining != nullptr) *remaining = reply.remaining();
}

bool RemoteSession::copyThroughSlot(bool hostReads, const wire::FifoCopy& header, void* data,
                                    size_t elementSize, size_t count, bool* timedOut,
                                    size_t* remaining, CallStatus* status) {
  if (!slot_ || count > kavrel_wire::kSlotPayloadBytes / elementSize) return false;
  wire::FifoCopyReply reply;
  const CallSlot::Outcome through = slot_->copy(hostReads, header, data, count * elementSize,
                                                &reply, deadlineFor(header.timeout()));
  if (!through) return false;
  if (*through != 0) {
    report(status, *through);
    return true;
  }
  report(status, reply.code());
  if (timedOut != nullptr) *timedOut = reply.timed_out();
  if (remaining != nullptr) *remaining = reply.remaining();
  return true;
}

// -- FIFO regions -------------------------------------------------------------------------

void RemoteSession::discardRegions(uint32_t fifo) {
  // The regions are only marked, not freed, because the host may still hold pointers into them.
  // Their memory goes later, when acquire or a release removes them from the queue or when the
  // object is deleted.
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [number, regions] : regions_)
    if (fifo == kAllFifos || number == fifo)
      for (auto& r : regions) r->discarded = true;
}

void RemoteSession::acquire(bool forRead, uint32_t fifo, uint32_t type, size_t elementSize,
                            void** elements, size_t count, uint32_t timeout, bool* timedOut,
                            size_t* acquired, size_t* remaining, CallStatus* status) {
  if (failedBefore(status)) return;
  if (elements == nullptr || elementSize == 0) return report(status, kRemoteStatusInvalidArgument);
  wire::Request request;
  request.set_op(forRead ? wire::OP_ACQUIRE_READ : wire::OP_ACQUIRE_WRITE);
  request.set_type(type);
  request.add_arg(fifo);
  request.add_arg(count);
  request.add_arg(timeout);
  request.add_arg(elementSize);
  // With shared memory the server may answer where the ring holds the region.
  request.add_arg(slot_ ? 1 : 0);
  wire::Reply reply;
  if (!call(request, &reply, status, timeout) || reply.out_size() < 3) return;
  if (timedOut != nullptr) *timedOut = reply.out(0) != 0;
  if (acquired != nullptr) *acquired = reply.out(1);
  if (remaining != nullptr) *remaining = reply.out(2);
  if (reply.out(0) != 0) return;
  const size_t n = reply.out(1);
  auto region = std::make_unique<Region>();
  if (reply.out_size() >= 5) {
    uint64_t bytes = 0;
    uint8_t* ring = connection_->ringMemory(reply.out(3), &bytes);
    const uint64_t offset = reply.out(4);
    if (ring == nullptr || offset > bytes || n * elementSize > bytes - offset)
      return report(status, kRemoteStatusInternalError);
    region->inPlace = ring + offset;
  } else if (reply.data().size() != n * elementSize) {
    return report(status, kRemoteStatusInternalError);
  } else {
    region->bytes.assign(reply.data().begin(), reply.data().end());
  }
  region->count = n;
  region->elementSize = elementSize;
  region->forWrite = !forRead;
  *elements = region->inPlace != nullptr ? region->inPlace
              : region->bytes.empty()    ? nullptr
                                         : region->bytes.data();
  std::lock_guard<std::mutex> lock(mutex_);
  auto& regions = regions_[fifo];
  // Regions a stop discarded are gone from the ring as well; a new acquire shows
  // the host has moved on from them.
  while (!regions.empty() && regions.front()->discarded) regions.pop_front();
  regions.push_back(std::move(region));
}

void RemoteSession::releaseFifoElements(uint32_t fifo, size_t count, CallStatus* status) {
  if (failedBefore(status)) return;
  // Written elements go to the server with the release that commits them, oldest
  // first, as the ring takes them back.
  wire::Request request;
  request.set_op(wire::OP_RELEASE);
  request.add_arg(fifo);
  request.add_arg(count);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string& bytes = *request.mutable_data();
    size_t left = count;
    // Looked up, never made: a FIFO without regions leaves nothing behind.
    const auto found = regions_.find(fifo);
    if (found != regions_.end()) {
      for (auto& r : found->second) {
        if (left == 0) break;
        if (r->discarded) continue;
        const size_t n = std::min(left, r->count - r->released);
        if (r->forWrite && r->inPlace == nullptr)
          bytes.append(
              reinterpret_cast<const char*>(r->bytes.data()) + r->released * r->elementSize,
              n * r->elementSize);
        left -= n;
      }
    }
  }
  if (!call(request, nullptr, status)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = regions_.find(fifo);
  if (found == regions_.end()) return;
  auto& regions = found->second;
  size_t left = count;
  while (left > 0 && !regions.empty()) {
    Region& r = *regions.front();
    const size_t n = std::min(left, r.count - r.released);
    r.released += n;
    left -= n;
    if (r.released == r.count) regions.pop_front();
  }
  if (regions.empty()) regions_.erase(found);
}

// -- queries ------------------------------------------------------------------------------

const char* RemoteSession::keptText(const std::string& key, const std::string& text) {
  // The first text kept under a key stays; later ones for the same key are ignored, so pointers
  // handed out earlier are never replaced or freed. They hold until the object is deleted.
  std::lock_guard<std::mutex> lock(mutex_);
  auto& kept = texts_[key];
  if (!kept) kept = std::make_unique<std::string>(text);
  return kept->c_str();
}

const char* RemoteSession::getBitfileContents(CallStatus* status) {
  wire::Reply reply;
  if (!simple(wire::OP_BITFILE_CONTENTS, status, {}, &reply)) return nullptr;
  return keptText("contents", reply.text());
}

void RemoteSession::getBitfileWithoutBitstream(void* first, uint32_t* second, CallStatus* status) {
  if (failedBefore(status)) return;
  if (first == nullptr || second == nullptr) return report(status, kRemoteStatusInvalidArgument);
  wire::Reply reply;
  if (!simple(wire::OP_BITFILE_WITHOUT_BITSTREAM, status, {}, &reply)) return;
  *static_cast<const char**>(first) = keptText("withoutBitstream", reply.text());
  *second = static_cast<uint32_t>(reply.text().size());
}

void RemoteSession::getBitfileSignature(void* first, void* second, CallStatus* status) {
  if (failedBefore(status)) return;
  if (first == nullptr || second == nullptr) return report(status, kRemoteStatusInvalidArgument);
  wire::Reply reply;
  if (!simple(wire::OP_BITFILE_SIGNATURE, status, {}, &reply)) return;
  *static_cast<const char**>(first) = keptText("signature", reply.text());
  *static_cast<uint32_t*>(second) = static_cast<uint32_t>(reply.text().size());
}

void RemoteSession::findPrivate(wire::Op op, uintptr_t name, uintptr_t info, size_t infoSize,
                                CallStatus* status) {
  if (failedBefore(status)) return;
  if (name == 0 || info == 0) return report(status, kRemoteStatusInvalidArgument);
  wire::Request request;
  request.set_op(op);
  request.set_text(reinterpret_cast<const char*>(name));
  wire::Reply reply;
  if (!call(request, &reply, status)) return;
  if (reply.data().size() != infoSize) return report(status, kRemoteStatusInternalError);
  std::memcpy(reinterpret_cast<void*>(info), reply.data().data(), infoSize);
}

void RemoteSession::findRegisterPrivate(uintptr_t a, uintptr_t b, uintptr_t, CallStatus* status) {
  findPrivate(wire::OP_FIND_REGISTER, a, b, kavrel_wire::kRegisterInfoBytes, status);
}

void RemoteSession::findFifoPrivate(uintptr_t a, uintptr_t b, uintptr_t, CallStatus* status) {
  findPrivate(wire::OP_FIND_FIFO, a, b, kavrel_wire::kFifoInfoBytes, status);
}

void RemoteSession::getPeerToPeerFifoEndpoint(uint32_t fifo, uint32_t* endpoint,
                                              CallStatus* status) {
  if (failedBefore(status)) return;
  if (endpoint == nullptr) return report(status, kRemoteStatusInvalidArgument);
  wire::Reply reply;
  if (!simple(wire::OP_P2P_ENDPOINT, status, {fifo}, &reply) || reply.out_size() < 1) return;
  *endpoint = static_cast<uint32_t>(reply.out(0));
}

void RemoteSession::clientFunctionCall(uintptr_t a, uintptr_t b, uintptr_t, uintptr_t, uintptr_t,
                                       uintptr_t, CallStatus* status) {
  if (failedBefore(status)) return;
  if (b == 0) return report(status, kRemoteStatusInvalidArgument);
  wire::Reply reply;
  if (!simple(wire::OP_CLIENT_FUNCTION, status, {a}, &reply)) return;
  *reinterpret_cast<const char**>(b) = keptText("function" + std::to_string(a), reply.text());
}

void RemoteSession::reservedOperation(CallStatus* status) {
  simple(wire::OP_RESERVED, status);
}

// -- version 1 to 3 ----------------------------------------------------------------------

void RemoteSession::setFifoProperty(uint32_t fifo, uint32_t property, int32_t typeCode,
                                    const void* value, size_t size, CallStatus* status) {
  if (failedBefore(status)) return;
  if (value == nullptr || size > 64) return report(status, kRemoteStatusInvalidArgument);
  wire::Request request;
  request.set_op(wire::OP_SET_FIFO_PROPERTY);
  request.add_arg(fifo);
  request.add_arg(property);
  request.add_arg(static_cast<uint32_t>(typeCode));
  request.add_arg(size);
  request.set_data(value, size);
  call(request, nullptr, status);
}

void RemoteSession::getFifoProperty(uint32_t fifo, uint32_t property, int32_t typeCode, void* value,
                                    size_t size, CallStatus* status) {
  if (failedBefore(status)) return;
  if (value == nullptr || size > 64) return report(status, kRemoteStatusInvalidArgument);
  // The ring lives in the server's memory: its address means nothing here.
  if (property == kRingAddressProperty) return report(status, kStatusNotSupported);
  wire::Reply reply;
  if (!simple(wire::OP_GET_FIFO_PROPERTY, status,
              {fifo, property, static_cast<uint32_t>(typeCode), size}, &reply))
    return;
  if (reply.data().size() != size) return report(status, kRemoteStatusInternalError);
  std::memcpy(value, reply.data().data(), size);
}

void RemoteSession::commitFifoConfiguration(uint32_t fifo, CallStatus* status) {
  simple(wire::OP_COMMIT_FIFO, status, {fifo});
}

// Returns 0 on failure as well, so the status has to be checked before the value is used.
uint32_t RemoteSession::getFpgaViState(CallStatus* status) {
  wire::Reply reply;
  if (!simple(wire::OP_GET_STATE, status, {}, &reply) || reply.out_size() < 1) return 0;
  return static_cast<uint32_t>(reply.out(0));
}

// The composite calls share the code of the plain ones; the type sent marks the elements as
// composite, and elementSize comes from the caller.
void RemoteSession::readFifoComposite(uint32_t fifo, void* data, uint32_t elementSize, size_t count,
                                      uint32_t timeout, bool* timedOut, size_t* remaining,
                                      CallStatus* status) {
  readFifo(fifo, kCompositeType, elementSize, data, count, timeout, timedOut, remaining, status);
}

void RemoteSession::writeFifoComposite(uint32_t fifo, const void* data, uint32_t elementSize,
                                       size_t count, uint32_t timeout, bool* timedOut,
                                       size_t* remaining, CallStatus* status) {
  writeFifo(fifo, kCompositeType, elementSize, data, count, timeout, timedOut, remaining, status);
}

void RemoteSession::acquireFifoReadElementsComposite(uint32_t fifo, void** elements,
                                                     uint32_t elementSize, size_t count,
                                                     uint32_t timeout, bool* timedOut,
                                                     size_t* acquired, size_t* remaining,
                                                     CallStatus* status) {
  acquire(true, fifo, kCompositeType, elementSize, elements, count, timeout, timedOut, acquired,
          remaining, status);
}

// As with plain writes, the elements reach the server only when releaseFifoElements commits them.
void RemoteSession::acquireFifoWriteElementsComposite(uint32_t fifo, void** elements,
                                                      uint32_t elementSize, size_t count,
                                                      uint32_t timeout, bool* timedOut,
                                                      size_t* acquired, size_t* remaining,
                                                      CallStatus* status) {
  acquire(false, fifo, kCompositeType, elementSize, elements, count, timeout, timedOut, acquired,
          remaining, status);
}

}  // namespace kavrel_remote
