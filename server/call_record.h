// A client's call as the activity sees it: begun when the server takes it up,
// ended when it answers, and counted from its result (FIFO elements moved,
// interrupts seen, the target's events and failures).
#pragma once

#include <cstdint>
#include <string>

#include "activity.h"
#include "hosted_sessions.h"
#include "wire.h"

namespace kavrel_server {

// "read register" for OP_READ_REGISTER: the name the web view shows.
const char* callName(kavrel::wire::v1::Op op);

class CallRecord {
 public:
  CallRecord(Activity& activity, const HostedSession& session, const char* name);
  ~CallRecord();
  CallRecord(const CallRecord&) = delete;
  CallRecord& operator=(const CallRecord&) = delete;

  // What an operation's reply tells.
  void finished(const kavrel::wire::v1::Request& request, const kavrel::wire::v1::Reply& reply);
  // What a streamed FIFO copy's result tells.
  void copied(uint32_t fifo, uint64_t count, int32_t code, bool timedOut);

 private:
  void failed(int32_t code, const std::string& sentence);

  Activity& activity_;
  const HostedSession& session_;
  const char* name_;
};

// The client's identity from an Attach call: what its process reports (the
// kavrel-process metadata, cleaned of anything but printable characters) and the
// connection's peer.
ClientIdentity reportedIdentity(const grpc::ServerContext& context);

// The status's name and meaning: the library's codes, then the simulated target's.
std::string statusText(int32_t code);

}  // namespace kavrel_server
