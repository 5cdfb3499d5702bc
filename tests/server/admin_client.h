// The tests' own client of a server's wire, for what libKavrel.so cannot show:
// the server's sessions and handles, and calls a real client never makes.
#pragma once

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "kavrel_target.grpc.pb.h"
#include "server_fixture.h"

namespace servertest {

// A channel to the server as a client of this process would make it.
std::shared_ptr<grpc::Channel> channelTo(const Server& server);

// Adds the metadata of a client: protocol version, a client id and the token.
void addClientMetadata(grpc::ClientContext& context, const std::string& token,
                       const std::string& protocol = "");

// The server's targets, sessions and handles (asserts the call succeeded).
kavrel::wire::v1::ListTargetsReply listTargets(const Server& server, const std::string& token = "");

// The number of sessions the server holds on any target.
int sessionCount(const kavrel::wire::v1::ListTargetsReply& reply);

// Polls the server until it holds no session and no handle, for at most bound;
// whether it got there.
bool serverBecomesEmpty(const Server& server, std::chrono::milliseconds bound);

}  // namespace servertest
