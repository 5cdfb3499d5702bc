#include "call_slot_server.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <new>
#include <string>

#include "call_slot_layout.h"
#include "kavrel_sim/sim_status_codes.h"

namespace kavrel_server {
namespace wire = kavrel::wire::v1;
using namespace kavrel_wire;

namespace {

// How long the thread sleeps at most before it looks at its stop flag again: a
// wake-up that a client's writes made it miss costs at most this.
constexpr auto kSleepBound = std::chrono::microseconds(1000000);

// A word the client may write at any time, read once.
uint32_t readOnce(const uint32_t& word) {
  return __atomic_load_n(&word, __ATOMIC_RELAXED);
}

}  // namespace

struct CallSlotServer::Shared {
  void* memory = nullptr;
  std::atomic<bool> stop{false};
  SlotControl* control() const { return slotControl(memory); }
  // Ends the thread's sleep: the word moves, so a wait that begins after this
  // returns at once.
  void wake() {
    stop = true;
    control()->request.fetch_add(1);
    futexWakeAll(&control()->request);
  }
  ~Shared() {
    if (memory != nullptr) munmap(memory, kSlotBytes);
  }
};

std::unique_ptr<CallSlotServer> CallSlotServer::make(std::shared_ptr<HostedSession> session,
                                                     TargetService& service, int* fd) {
  *fd = memfd_create("kavrel-call-slot", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (*fd < 0) return nullptr;
  auto fail = [&] {
    close(*fd);
    *fd = -1;
    return nullptr;
  };
  // Sealed at its size: a client that could shrink it would make the server's
  // next touch of the memory a bus error.
  if (ftruncate(*fd, static_cast<off_t>(kSlotBytes)) != 0 ||
      fcntl(*fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
    return fail();
  void* memory = mmap(nullptr, kSlotBytes, PROT_READ | PROT_WRITE, MAP_SHARED, *fd, 0);
  if (memory == MAP_FAILED) return fail();
  auto shared = std::make_shared<Shared>();
  shared->memory = memory;
  SlotControl* control = new (memory) SlotControl{};
  control->magic = kSlotMagic;
  control->version = kSlotVersion;
  control->session = session->id();
  std::unique_ptr<CallSlotServer> slot(new CallSlotServer(std::move(session), service, shared));
  slot->session_->whenClosing([shared] { shared->wake(); });
  slot->session_->setSharedMemory(true);
  slot->thread_ = std::thread([s = slot.get()] { s->serve(); });
  return slot;
}

CallSlotServer::CallSlotServer(std::shared_ptr<HostedSession> session, TargetService& service,
                               std::shared_ptr<Shared> shared)
    : session_(std::move(session)), service_(service), shared_(std::move(shared)) {}

CallSlotServer::~CallSlotServer() {
  stop();
  if (thread_.joinable()) thread_.join();
  session_->whenClosing(nullptr);
  session_->setSharedMemory(false);
}

void CallSlotServer::stop() {
  shared_->wake();
}

bool CallSlotServer::nextRequest(uint32_t last) {
  SlotControl* c = shared_->control();
  awaitChange(
      c->request, last, c->serverSleeps, spin_, [] { return kSleepBound; },
      [&] { return shared_->stop.load() || session_->closing(); });
  return !shared_->stop.load() && !session_->closing();
}

void CallSlotServer::serve() {
  SlotControl* c = shared_->control();
  // The number the memory was made with: a request the client posts before
  // this thread first looks is still new.
  uint32_t last = 0;
  while (nextRequest(last)) {
    last = c->request.load(std::memory_order_acquire);
    if (!answer()) {
      service_.dropSession(session_,
                           "its client wrote into its shared memory what its library never "
                           "writes");
      break;
    }
    c->reply.store(last, std::memory_order_release);
    if (c->clientSleeps.load() != 0) futexWakeAll(&c->reply);
  }
  // A call the client posts from now on would wait for nobody.
  c->serverEnded.store(1);
  c->reply.fetch_add(0x80000000u);
  futexWakeAll(&c->reply);
  ended_ = true;
}

bool CallSlotServer::answer() {
  void* memory = shared_->memory;
  SlotControl* c = shared_->control();
  const uint32_t kind = readOnce(c->kind);
  const uint32_t length = readOnce(c->requestLength);
  // Copied out once, then parsed and checked from the copy: the client may go on
  // writing into its memory meanwhile.
  if (kind == static_cast<uint32_t>(SlotKind::kCall)) {
    if (length > kSlotMessageBytes) return false;
    const std::string bytes(reinterpret_cast<const char*>(slotMessage(memory)), length);
    wire::Request request;
    if (!request.ParseFromString(bytes) || request.session() != session_->id()) return false;
    wire::Reply reply;
    service_.slotCall(session_, request, &reply, shared_->stop);
    if (reply.ByteSizeLong() > kSlotMessageBytes) {
      reply.Clear();
      reply.set_code(kSimStatusInternalError);
    }
    const size_t size = reply.ByteSizeLong();
    reply.SerializeToArray(slotMessage(memory), static_cast<int>(size));
    c->replyLength = static_cast<uint32_t>(size);
    return true;
  }
  const bool read = kind == static_cast<uint32_t>(SlotKind::kReadFifo);
  if (!read && kind != static_cast<uint32_t>(SlotKind::kWriteFifo)) return false;
  if (length > kSlotHeaderBytes) return false;
  uint8_t bytes[kSlotHeaderBytes];
  std::memcpy(bytes, c->header, length);
  wire::FifoCopy header;
  if (!header.ParseFromArray(bytes, static_cast<int>(length)) || header.session() != session_->id())
    return false;
  wire::FifoCopyReply reply;
  service_.slotCopy(session_, read, header, slotPayload(memory), kSlotPayloadBytes, &reply,
                    shared_->stop);
  const size_t size = reply.ByteSizeLong();
  reply.SerializeToArray(c->header, static_cast<int>(size));
  c->replyLength = static_cast<uint32_t>(size);
  return true;
}

}  // namespace kavrel_server
