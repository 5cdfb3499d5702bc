// The server's end of one session's call slot: the shared memory it made for
// the session, and the thread that serves the slot's requests.
//
// The thread sleeps on the slot's request word after a short spin, so an idle
// session costs nothing but a check once a second. It copies each request out
// of the shared memory once and checks it before anything else reads it; a
// request that cannot be one of the client library's (a length past the area, a
// message that does not parse, an unknown kind, another session's number) ends
// the session: a client that scribbles on its memory loses its own session,
// never the server's or another client's.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "call_slot_layout.h"
#include "hosted_sessions.h"
#include "target_service.h"

namespace kavrel_server {

class CallSlotServer {
 public:
  // The memory and its thread for session, or nothing when the memory cannot be
  // made. *fd is the memory file to hand to the client (the caller closes it).
  static std::unique_ptr<CallSlotServer> make(std::shared_ptr<HostedSession> session,
                                              TargetService& service, int* fd);
  ~CallSlotServer();
  CallSlotServer(const CallSlotServer&) = delete;
  CallSlotServer& operator=(const CallSlotServer&) = delete;

  // Ends the thread: after the call it serves, whose waits end at once since
  // its caller is gone. Returns at once; the destructor joins.
  void stop();
  // Whether the thread has ended (the session closed, or stop()).
  bool ended() const { return ended_.load(); }

 private:
  // The mapping and the flag that ends the thread, shared with the session's
  // closing hook, which may run while this object goes.
  struct Shared;
  CallSlotServer(std::shared_ptr<HostedSession> session, TargetService& service,
                 std::shared_ptr<Shared> shared);
  void serve();
  // Waits for the next request after last; false when the slot is to end.
  bool nextRequest(uint32_t last);
  // Carries out one request; false when it was not one the client could send.
  bool answer();

  const std::shared_ptr<HostedSession> session_;
  TargetService& service_;
  const std::shared_ptr<Shared> shared_;
  std::atomic<bool> ended_{false};
  kavrel_wire::AdaptiveSpin spin_;  // the thread's own
  std::thread thread_;
};

}  // namespace kavrel_server
