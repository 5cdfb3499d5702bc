// The tests' own client of a server's wire, for what libKavrel.so cannot show:
// the server's sessions and handles, and calls a real client never makes.
#pragma once

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "kavrel_target.grpc.pb.h"
#include "server_fixture.h"

namespace servertest {

// A channel to the server as a client of this process would make it.
std::shared_ptr<grpc::Channel> channelTo(const Server& server);

// Adds the metadata of a call: protocol version, the token and, when given, a
// client id.
void addClientMetadata(grpc::ClientContext& context, const std::string& token,
                       const std::string& protocol = "", const std::string& client = "");

// A client of the wire made by hand, as the remote library makes one: it said
// Hello, took the id the server drew and holds its Attach stream open.
class WireClient {
 public:
  explicit WireClient(const Server& server, const std::string& token = "");
  ~WireClient();
  WireClient(const WireClient&) = delete;
  WireClient& operator=(const WireClient&) = delete;
  const std::string& id() const { return id_; }
  kavrel::wire::v1::Target::Stub& target() { return *stub_; }
  // The metadata of a call made as client (this client's own id by default).
  void prepare(grpc::ClientContext& context, const std::string& client = "") const;
  // A session on target with bitfile opened: its id (asserts success).
  uint64_t open(const std::string& target, const std::string& bitfile = kDemo);
  // An operation on session as client; the gRPC status and the reply.
  grpc::Status call(uint64_t session, kavrel::wire::v1::Op op, std::vector<uint64_t> args,
                    kavrel::wire::v1::Reply* reply, const std::string& data = "",
                    uint32_t type = 0, const std::string& client = "");

 private:
  std::string token_;
  std::string id_;
  std::unique_ptr<kavrel::wire::v1::Target::Stub> stub_;
  grpc::ClientContext attachContext_;
  std::unique_ptr<grpc::ClientReaderWriter<kavrel::wire::v1::AttachMessage,
                                           kavrel::wire::v1::AttachMessage>>
      attach_;
};

// The server's targets, sessions and handles (asserts the call succeeded).
kavrel::wire::v1::ListTargetsReply listTargets(const Server& server, const std::string& token = "");

// The number of sessions the server holds on any target.
int sessionCount(const kavrel::wire::v1::ListTargetsReply& reply);

// Polls the server until it holds no session and no handle, for at most bound;
// whether it got there.
bool serverBecomesEmpty(const Server& server, std::chrono::milliseconds bound);

}  // namespace servertest
