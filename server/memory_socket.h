// The memory socket: a second Unix socket beside the main one, on which local
// clients get shared memory for their sessions (a memory file passed with
// SCM_RIGHTS), since gRPC cannot pass descriptors.
//
// Who may have it: the socket is 0600 in the owner-only folder, a peer must run
// as the server's own user (its SO_PEERCRED uid), and it must say a client id
// that this server drew at Hello and that is attached now; it then gets memory
// only for sessions of that client. When the socket's connection hangs up (the
// client process died, even by SIGKILL) the threads of its slots end; its
// sessions close as the end of its Attach stream closes them.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hosted_sessions.h"
#include "log.h"
#include "target_service.h"

namespace kavrel_server {

class MemorySocket {
 public:
  // At most this many sessions of one client have shared memory at once; the
  // rest go over gRPC.
  static constexpr size_t kSlotsPerClient = 64;

  MemorySocket(std::string path, TargetService& service, HostedSessions& sessions, const Log& log);
  ~MemorySocket();
  MemorySocket(const MemorySocket&) = delete;
  MemorySocket& operator=(const MemorySocket&) = delete;

  // Listens; a sentence when it cannot (the server then serves over gRPC only).
  std::optional<std::string> start();
  // Tells every connection and slot to end, at once.
  void requestStop();
  // Ends every connection and slot; waits for their threads.
  void stop();

 private:
  void acceptLoop();
  void serveClient(int connection, uint64_t id);
  // Joins the threads of connections that have ended.
  void reap();

  const std::string path_;
  TargetService& service_;
  HostedSessions& sessions_;
  const Log& log_;
  int listener_ = -1;
  int stopPipe_[2] = {-1, -1};  // written once by stop(): every poll wakes
  std::thread acceptor_;
  std::mutex mutex_;
  uint64_t nextConnection_ = 0;
  std::map<uint64_t, std::thread> connections_;
  std::vector<uint64_t> ended_;  // connections whose thread has ended
};

}  // namespace kavrel_server
