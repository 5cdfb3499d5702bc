/*
 * Asks a running server for its state over gRPC and boils the answer down to numbers tests can
 * assert on. Each listing makes a new channel suited to the server's transport, puts the client
 * metadata and a deadline on a fresh context, then sends the call. The polling helper repeats that
 * listing until sessions and open handles are both zero, or time runs out.
 */
#include "admin_client.h"

#include <thread>

#include "wire.h"

namespace servertest {
namespace wire = kavrel::wire::v1;

std::shared_ptr<grpc::Channel> channelTo(const Server& server) {
  const auto env = server.clientEnvironment();
  auto ca = env.find("KAVREL_REMOTE_CA_FILE");
  std::shared_ptr<grpc::ChannelCredentials> credentials = grpc::InsecureChannelCredentials();
  // A CA file named in the client environment selects TLS; without that entry the channel stays
  // plaintext.
  if (ca != env.end()) {
    grpc::SslCredentialsOptions tls;
    tls.pem_root_certs = readFile(ca->second);
    credentials = grpc::SslCredentials(tls);
  }
  return grpc::CreateChannel(server.address(), credentials);
}

void addClientMetadata(grpc::ClientContext& context, const std::string& token,
                       const std::string& protocol) {
  context.AddMetadata(kavrel_wire::kProtocolKey,
                      protocol.empty() ? std::to_string(kavrel_wire::kProtocolVersion) : protocol);
  context.AddMetadata(kavrel_wire::kClientKey, "the-tests-admin");
  if (!token.empty()) context.AddMetadata(kavrel_wire::kTokenKey, token);
  context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
}

wire::ListTargetsReply listTargets(const Server& server, const std::string& token) {
  auto stub = wire::Admin::NewStub(channelTo(server));
  grpc::ClientContext context;
  addClientMetadata(context, token);
  wire::ListTargetsReply reply;
  const grpc::Status status = stub->ListTargets(&context, wire::ListTargetsRequest(), &reply);
  EXPECT_TRUE(status.ok()) << status.error_message();
  return reply;
}

int sessionCount(const wire::ListTargetsReply& reply) {
  int n = 0;
  for (const auto& t : reply.targets()) n += t.sessions_size();
  return n;
}

bool serverBecomesEmpty(const Server& server, std::chrono::milliseconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  for (;;) {
    const wire::ListTargetsReply reply = listTargets(server);
    if (sessionCount(reply) == 0 && reply.open_handles() == 0) return true;
    // The clock is read after a listing, so even a zero bound gets one try, and the return can
    // come late by one listing and one sleep.
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace servertest
