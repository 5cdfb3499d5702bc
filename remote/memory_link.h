// A client process's memory socket to one target server: a second Unix socket
// (beside the server's main one, or the one a loopback TCP server names at
// Hello), on which the server hands this process shared memory for its
// sessions. Made after Hello unless KAVREL_REMOTE_SHARED_MEMORY is 0; a server
// that has no such
// socket, refuses this client or cannot make the memory leaves its sessions on
// gRPC, which the caller does not notice but in the speed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "call_slot.h"
#include "descriptor_passing.h"

namespace kavrel_remote {

using kavrel_wire::MemoryAnswer;
using kavrel_wire::MemoryMapRequest;

class MemoryLink {
 public:
  // Connected to the memory socket at path and welcomed as client (its id from
  // Hello), or nothing.
  static std::unique_ptr<MemoryLink> connect(const std::string& path, const std::string& client);
  ~MemoryLink();
  MemoryLink(const MemoryLink&) = delete;
  MemoryLink& operator=(const MemoryLink&) = delete;

  // The slot of session, or nothing (the session then goes over gRPC).
  std::shared_ptr<CallSlot> map(uint64_t session);
  // The server went: every call waiting in a slot ends now.
  void serverGone();

  // The start of the server's FIFO ring memory file of that number, mapped into
  // this process once (and kept while the link lives), with its size; nothing
  // when it cannot be had.
  uint8_t* ring(uint64_t file, uint64_t* bytes);

  // Whether sessions may use shared memory in this process.
  static bool wanted();

 private:
  explicit MemoryLink(int socket) : socket_(socket) {}
  const int socket_;
  std::mutex mutex_;    // one exchange on the socket at a time; usable_, slots_
  bool usable_ = true;  // false once an answer was late: the next one could be its
  std::vector<std::weak_ptr<CallSlot>> slots_;
  struct Mapping {
    uint8_t* base;
    uint64_t bytes;
  };
  std::map<uint64_t, Mapping> rings_;
  // One exchange on the socket: false (and the link unusable) when no whole
  // answer came.
  bool exchange(const MemoryMapRequest& request, MemoryAnswer* answer, int* fd);
};

}  // namespace kavrel_remote
