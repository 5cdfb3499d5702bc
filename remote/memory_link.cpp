/*
 * Gets shared memory from the server by passing requests and file descriptors over a Unix socket,
 * and maps what comes back. A link exists for callers only once connect has had its hello
 * accepted; after that, map and ring each send one request through exchange while holding mutex_,
 * which pairs every answer with its request. Ring mappings belong to the link and last until its
 * destructor, while slots are tracked only weakly, so that serverGone can reach those still in
 * use. Failures come back as nullptr.
 */
#include "memory_link.h"

#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "descriptor_passing.h"

namespace kavrel_remote {
using namespace kavrel_wire;

namespace {

// How long the server has to answer on its memory socket before the client
// leaves the session on gRPC.
constexpr int kAnswerTimeoutMs = 5000;

}  // namespace

bool MemoryLink::wanted() {
  const char* setting = std::getenv("KAVREL_REMOTE_SHARED_MEMORY");
  // Only the exact text "0" turns shared memory off; "false" or "00" leaves it on.
  return setting == nullptr || std::strcmp(setting, "0") != 0;
}

std::unique_ptr<MemoryLink> MemoryLink::connect(const std::string& path,
                                                const std::string& client) {
  MemoryHello hello{kMemoryHelloMagic, kSlotVersion, {}};
  // Both sizes must stay below their array's, which leaves room for a terminating zero: in a
  // sun_path of 108 bytes, a path may have 107.
  if (path.empty() || path.size() >= sizeof(sockaddr_un::sun_path) ||
      client.size() >= sizeof hello.client)
    return nullptr;
  std::memcpy(hello.client, client.data(), client.size());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  // The link owns the descriptor from here on, so each failure below closes it through the
  // destructor.
  std::unique_ptr<MemoryLink> link(new MemoryLink(fd));
  MemoryAnswer answer{};
  // The server runs as this user, as its owner-only folder says: memory from
  // anyone else is not taken.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      peerUid(fd) != static_cast<int64_t>(geteuid()) || !sendMessage(fd, &hello, sizeof hello) ||
      !receiveMessage(fd, &answer, sizeof answer, nullptr, kAnswerTimeoutMs) || answer.code != 0)
    return nullptr;
  return link;
}

MemoryLink::~MemoryLink() {
  for (const auto& [file, mapping] : rings_) munmap(mapping.base, mapping.bytes);
  close(socket_);
}

bool MemoryLink::exchange(const MemoryMapRequest& request, MemoryAnswer* answer, int* fd) {
  if (!usable_) return false;
  if (!sendMessage(socket_, &request, sizeof request) ||
      !receiveMessage(socket_, answer, sizeof *answer, fd, kAnswerTimeoutMs)) {
    // Ends all later requests on this link, but ring still hands out files it has already mapped,
    // because it looks in rings_ first.
    usable_ = false;
    return false;
  }
  return true;
}

uint8_t* MemoryLink::ring(uint64_t file, uint64_t* bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (const auto found = rings_.find(file); found != rings_.end()) {
    *bytes = found->second.bytes;
    return found->second.base;
  }
  MemoryAnswer answer{};
  int fd = -1;
  if (!exchange({MemoryMapKind::kRing, 0, file}, &answer, &fd)) return nullptr;
  void* base = MAP_FAILED;
  if (answer.code == 0 && fd >= 0 && answer.bytes != 0)
    base = mmap(nullptr, answer.bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // A mapping outlives its descriptor, so this is closed whether or not mmap worked.
  if (fd >= 0) close(fd);
  if (base == MAP_FAILED) return nullptr;
  rings_[file] = Mapping{static_cast<uint8_t*>(base), answer.bytes};
  *bytes = answer.bytes;
  return static_cast<uint8_t*>(base);
}

std::shared_ptr<CallSlot> MemoryLink::map(uint64_t session) {
  std::lock_guard<std::mutex> lock(mutex_);
  MemoryAnswer answer{};
  int fd = -1;
  if (!exchange({MemoryMapKind::kSession, 0, session}, &answer, &fd)) return nullptr;
  // The size must match exactly, because kSlotBytes is what gets mapped: touching pages beyond the
  // end of a shorter file would raise SIGBUS.
  if (answer.code != 0 || fd < 0 || answer.bytes != kSlotBytes) {
    if (fd >= 0) close(fd);
    return nullptr;
  }
  void* memory = mmap(nullptr, kSlotBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (memory == MAP_FAILED) return nullptr;
  const SlotControl* control = slotControl(memory);
  // Checks that the memory has the layout this client was built for and belongs to the session
  // asked for, before any call uses it.
  if (control->magic != kSlotMagic || control->version != kSlotVersion ||
      control->session != session) {
    munmap(memory, kSlotBytes);
    return nullptr;
  }
  auto slot = std::make_shared<CallSlot>(memory);
  // Drops the entries of ended sessions, so the list does not grow with every session opened.
  slots_.erase(std::remove_if(slots_.begin(), slots_.end(),
                              [](const std::weak_ptr<CallSlot>& s) { return s.expired(); }),
               slots_.end());
  slots_.push_back(slot);
  return slot;
}

void MemoryLink::serverGone() {
  std::vector<std::shared_ptr<CallSlot>> live;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& s : slots_)
      if (auto slot = s.lock()) live.push_back(std::move(slot));
  }
  // Runs after mutex_ is released, on strong references that keep each slot alive until it has
  // been told.
  for (auto& slot : live) slot->serverGone();
}

}  // namespace kavrel_remote
