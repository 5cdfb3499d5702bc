#include "memory_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "call_slot_layout.h"
#include "call_slot_server.h"
#include "descriptor_passing.h"
#include "kavrel/kavrel.h"
#include "kavrel_remote/remote_status_codes.h"
#include "kavrel_sim/sim_status_codes.h"
#include "ring_memory.h"

namespace kavrel_server {
using namespace kavrel_wire;

namespace {

// A peer has this long to say who it is.
constexpr int kHelloTimeoutMs = 5000;

}  // namespace

MemorySocket::MemorySocket(std::string path, TargetService& service, HostedSessions& sessions,
                           const Log& log)
    : path_(std::move(path)), service_(service), sessions_(sessions), log_(log) {}

MemorySocket::~MemorySocket() {
  stop();
}

std::optional<std::string> MemorySocket::start() {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path_.empty() || path_.size() >= sizeof address.sun_path)
    return "the memory socket's path is too long";
  std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
  if (pipe2(stopPipe_, O_CLOEXEC) != 0) return std::string("no pipe: ") + std::strerror(errno);
  listener_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  // The caller removed a stale one; the umask makes it the user's alone, and
  // the mode is set again in case the umask was changed.
  if (listener_ < 0 ||
      bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      chmod(path_.c_str(), 0600) != 0 || listen(listener_, 64) != 0)
    return "cannot listen on " + path_ + ": " + std::strerror(errno);
  acceptor_ = std::thread([this] { acceptLoop(); });
  return std::nullopt;
}

void MemorySocket::requestStop() {
  if (stopPipe_[1] < 0) return;
  const char one = 1;
  // The pipe stays readable: every poll of every thread sees it.
  if (write(stopPipe_[1], &one, 1) < 0) log_.warning("cannot tell the memory socket to stop");
}

void MemorySocket::stop() {
  requestStop();
  if (acceptor_.joinable()) acceptor_.join();
  std::map<uint64_t, std::thread> connections;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    connections.swap(connections_);
  }
  for (auto& [fd, thread] : connections) thread.join();
  if (listener_ >= 0) {
    close(listener_);
    listener_ = -1;
    unlink(path_.c_str());
  }
  for (int& fd : stopPipe_)
    if (fd >= 0) {
      close(fd);
      fd = -1;
    }
}

void MemorySocket::reap() {
  std::vector<std::thread> done;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (uint64_t id : ended_) {
      auto found = connections_.find(id);
      if (found == connections_.end()) continue;
      done.push_back(std::move(found->second));
      connections_.erase(found);
    }
    ended_.clear();
  }
  for (auto& thread : done) thread.join();
}

void MemorySocket::acceptLoop() {
  for (;;) {
    pollfd ready[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (poll(ready, 2, -1) < 0 && errno != EINTR) return;
    if (ready[1].revents != 0) return;
    if ((ready[0].revents & POLLIN) == 0) continue;
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    reap();
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t id = ++nextConnection_;
    connections_[id] = std::thread([this, connection, id] { serveClient(connection, id); });
  }
}

void MemorySocket::serveClient(int connection, uint64_t id) {
  std::string client;
  int32_t refusal = 0;
  MemoryHello hello{};
  // A peer that says nothing holds up no shutdown.
  pollfd first[2] = {{connection, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
  const bool spoke = poll(first, 2, kHelloTimeoutMs) > 0 && first[1].revents == 0;
  if (!spoke || !receiveMessage(connection, &hello, sizeof hello, nullptr, 0) ||
      hello.magic != kMemoryHelloMagic || hello.version != kSlotVersion) {
    refusal = kRemoteStatusServerVersionMismatch;
  } else {
    client.assign(hello.client, strnlen(hello.client, sizeof hello.client));
    // The same user as the server, and a client it drew and that is attached
    // (waited for a little: the client comes here right after its Attach
    // began, which the server may not have taken up yet).
    if (peerUid(connection) != static_cast<int64_t>(geteuid()) || !sessions_.attached(client))
      refusal = kRemoteStatusServerUnauthenticated;
  }
  MemoryAnswer answer{refusal, 0, 0};
  const bool welcomed = sendMessage(connection, &answer, sizeof answer) && refusal == 0;
  if (refusal == kRemoteStatusServerVersionMismatch)
    log_.info("refused a peer on the memory socket: it did not say who it is");
  else if (refusal != 0)
    log_.info("refused a peer on the memory socket: not a client of this user attached here");
  std::vector<std::unique_ptr<CallSlotServer>> slots;
  while (welcomed) {
    pollfd ready[2] = {{connection, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (poll(ready, 2, -1) < 0 && errno != EINTR) break;
    if (ready[1].revents != 0 || (ready[0].revents & (POLLHUP | POLLERR)) != 0) break;
    if ((ready[0].revents & POLLIN) == 0) continue;
    MemoryMapRequest request{};
    if (!receiveMessage(connection, &request, sizeof request, nullptr, 0)) break;
    slots.erase(
        std::remove_if(slots.begin(), slots.end(), [](const auto& s) { return s->ended(); }),
        slots.end());
    answer = MemoryAnswer{0, 0, 0};
    int fd = -1;
    if (request.kind == MemoryMapKind::kRing) {
      // A ring's elements, which the client's own acquire pointed it to.
      fd = RingMemory::instance().share(request.id, &answer.bytes);
      if (fd < 0) answer.code = kSimStatusInvalidArgument;
      const bool sent = sendMessage(connection, &answer, sizeof answer, fd);
      if (fd >= 0) close(fd);
      if (!sent) break;
      continue;
    }
    std::shared_ptr<HostedSession> session =
        request.kind == MemoryMapKind::kSession ? sessions_.find(client, request.id) : nullptr;
    std::unique_ptr<CallSlotServer> slot;
    if (!session) {
      answer.code = kStatusInvalidSession;
    } else if (session->sharedMemory()) {
      answer.code = kSimStatusInvalidArgument;
    } else if (slots.size() >= kSlotsPerClient) {
      answer.code = kRemoteStatusServerNotAllowed;
    } else if (!(slot = CallSlotServer::make(session, service_, &fd))) {
      answer.code = kSimStatusOutOfMemory;
    } else {
      answer.bytes = kSlotBytes;
    }
    const bool sent = sendMessage(connection, &answer, sizeof answer, fd);
    if (fd >= 0) close(fd);
    if (slot && sent) slots.push_back(std::move(slot));
    if (!sent) break;
  }
  // The client is gone (or the server stops): its slots' calls end now, and
  // their threads with them; its sessions close with its Attach stream.
  for (auto& s : slots) s->stop();
  slots.clear();
  close(connection);
  std::lock_guard<std::mutex> lock(mutex_);
  ended_.push_back(id);
}

}  // namespace kavrel_server
