// The session object of a target in a target server: every operation goes to the
// server's session object of the same target and comes back with its status.
//
// FIFO copies stream their elements in chunks; acquired regions are staged in
// this process (an acquire for reading fetches the elements, a release of written
// elements sends them) and follow the rules of local regions, since the server
// hands out exactly the regions its ring does.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "connection.h"
#include "remote_entry.h"
#include "trevodevenum/i_fpga_session.h"

namespace kavrel_remote {

using oxerr::CallStatus;

// Makes the local traditional session of an enumerator's session object.
using TraditionalFactory = KavrelRemoteTraditionalFactory;

class RemoteSession final : public trevo::IFpgaSession3 {
 public:
  RemoteSession(std::shared_ptr<Connection> connection, uint64_t id, int32_t version,
                std::string target, TraditionalFactory traditional);
  RemoteSession(const RemoteSession&) = delete;
  RemoteSession& operator=(const RemoteSession&) = delete;

  TREVO_SESSION_OVERRIDES()

  // Calls and copies go through shared memory from now on where slot takes
  // them; set once, before the session is handed out.
  void useSlot(std::shared_ptr<CallSlot> slot) { slot_ = std::move(slot); }

 private:
  ~RemoteSession() = default;

  // The element type number in the service order; Bool and U8 share a C type, so
  // the tag is what tells them apart.
  static uint32_t typeNumber(trevo::ElementType t) { return static_cast<uint32_t>(t); }

  // One staged region: the elements of one acquire, in this process.
  struct Region {
    std::vector<uint8_t> bytes;
    size_t count = 0;
    size_t released = 0;
    size_t elementSize = 0;
    bool forWrite = false;
    bool discarded = false;  // the FIFO stopped while the region was out
    // Where the ring's own memory holds it, shared with the server: then it is
    // not staged, and its release brings no bytes.
    uint8_t* inPlace = nullptr;
  };

  // A unary call; false (and the code merged into status) unless the server's
  // target succeeded or warned. waitMs is the target-side timeout of a waiting
  // call (0 for none): the deadline grows by it, and 0xFFFFFFFF has none.
  bool call(kavrel::wire::v1::Request& request, kavrel::wire::v1::Reply* reply, CallStatus* status,
            uint32_t waitMs = 0);
  bool simple(kavrel::wire::v1::Op op, CallStatus* status, std::vector<uint64_t> args = {},
              kavrel::wire::v1::Reply* reply = nullptr);
  std::chrono::milliseconds deadlineFor(uint32_t waitMs) const;

  void readRegister(uint32_t type, uint32_t offset, bool flag, void* out, size_t elementSize,
                    size_t count, bool array, CallStatus* status);
  void writeRegister(uint32_t type, uint32_t offset, bool flag, const void* in, size_t elementSize,
                     size_t count, bool array, CallStatus* status);
  // The checks every copy makes first and its header; false (with status set)
  // when the copy cannot go out.
  bool startCopy(uint32_t fifo, uint32_t type, size_t elementSize, bool hasData, size_t count,
                 uint32_t timeout, kavrel::wire::v1::FifoCopy* header, CallStatus* status);
  void readFifo(uint32_t fifo, uint32_t type, size_t elementSize, void* data, size_t count,
                uint32_t timeout, bool* timedOut, size_t* remaining, CallStatus* status);
  void writeFifo(uint32_t fifo, uint32_t type, size_t elementSize, const void* data, size_t count,
                 uint32_t timeout, bool* timedOut, size_t* remaining, CallStatus* status);
  // A copy through the slot; false when the slot does not take it (gRPC then
  // carries it).
  bool copyThroughSlot(bool hostReads, const kavrel::wire::v1::FifoCopy& header, void* data,
                       size_t elementSize, size_t count, bool* timedOut, size_t* remaining,
                       CallStatus* status);
  void acquire(bool forRead, uint32_t fifo, uint32_t type, size_t elementSize, void** elements,
               size_t count, uint32_t timeout, bool* timedOut, size_t* acquired, size_t* remaining,
               CallStatus* status);
  // A lookup by name whose reply is the target's info record of infoSize bytes.
  void findPrivate(kavrel::wire::v1::Op op, uintptr_t name, uintptr_t info, size_t infoSize,
                   CallStatus* status);
  // Marks the staged regions of one FIFO (or of all, for ~0u) as discarded, as a
  // stop discards the ring's regions.
  void discardRegions(uint32_t fifo);
  // A text the session keeps until it is closed: the same query gives the same
  // pointer.
  const char* keptText(const std::string& key, const std::string& text);
  void giveUp(bool close, uint32_t attribute, CallStatus* status);

  // Whether a call may travel through the slot: not the control plane (open,
  // close, resource sessions, download, the bitfile's texts), and only with a
  // reply that surely fits.
  static bool slotCarries(const kavrel::wire::v1::Request& request);

  std::shared_ptr<Connection> connection_;
  std::shared_ptr<CallSlot> slot_;
  const uint64_t id_;
  const int32_t version_;
  const std::string target_;
  const TraditionalFactory traditional_;
  std::mutex mutex_;  // regions_ and texts_
  std::map<uint32_t, std::deque<std::unique_ptr<Region>>> regions_;
  std::map<std::string, std::unique_ptr<std::string>> texts_;
};

}  // namespace kavrel_remote
