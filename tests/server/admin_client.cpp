/*
 * Talks to a test's server directly over gRPC, so that a test can count sessions and handles or
 * send a call under a client id of its choice. Requests travel on a channel from channelTo and
 * carry the metadata of addClientMetadata. A WireClient says Hello first, because the id it
 * receives goes into the metadata of Attach and of later calls; the Attach stream then stays open
 * until the destructor. listTargets and serverBecomesEmpty ask the Admin service and send no
 * client id.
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
  if (ca != env.end()) {
    grpc::SslCredentialsOptions tls;
    // gRPC wants the PEM text itself, not the path that the environment holds.
    tls.pem_root_certs = readFile(ca->second);
    credentials = grpc::SslCredentials(tls);
  }
  return grpc::CreateChannel(server.address(), credentials);
}

void addClientMetadata(grpc::ClientContext& context, const std::string& token,
                       const std::string& protocol, const std::string& client) {
  context.AddMetadata(kavrel_wire::kProtocolKey,
                      protocol.empty() ? std::to_string(kavrel_wire::kProtocolVersion) : protocol);
  if (!client.empty()) context.AddMetadata(kavrel_wire::kClientKey, client);
  if (!token.empty()) context.AddMetadata(kavrel_wire::kTokenKey, token);
  context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
}

WireClient::WireClient(const Server& server, const std::string& token)
    : token_(token), stub_(wire::Target::NewStub(channelTo(server))) {
  grpc::ClientContext context;
  addClientMetadata(context, token_);
  wire::HelloRequest hello;
  hello.set_protocol(kavrel_wire::kProtocolVersion);
  wire::HelloReply reply;
  const grpc::Status status = stub_->Hello(&context, hello, &reply);
  EXPECT_TRUE(status.ok()) << status.error_message();
  id_ = reply.client();
  EXPECT_FALSE(id_.empty()) << "Hello gave no client id";
  prepare(attachContext_);
  // Has to follow prepare, which sets 10 seconds: the stream must last as long as the client, not
  // as one short call.
  attachContext_.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
  attach_ = stub_->Attach(&attachContext_);
  EXPECT_TRUE(attach_->Write(wire::AttachMessage()));
}

WireClient::~WireClient() {
  // Finish waits for the stream to end; without the cancel it could block until the 60 seconds run
  // out.
  attachContext_.TryCancel();
  attach_->Finish();
}

void WireClient::prepare(grpc::ClientContext& context, const std::string& client) const {
  addClientMetadata(context, token_, "", client.empty() ? id_ : client);
}

uint64_t WireClient::open(const std::string& target, const std::string& bitfile) {
  grpc::ClientContext context;
  prepare(context);
  wire::OpenSessionRequest request;
  request.set_target(target);
  wire::Reply made;
  const grpc::Status status = stub_->OpenSession(&context, request, &made);
  EXPECT_TRUE(status.ok()) << status.error_message();
  EXPECT_EQ(0, made.code()) << made.failure();
  wire::Request open;
  open.set_session(made.session());
  open.set_op(wire::OP_OPEN);
  open.add_arg(0);
  open.set_text(bitfile);
  // A ClientContext serves one RPC only, so the second call needs its own.
  grpc::ClientContext openContext;
  prepare(openContext);
  wire::Reply opened;
  EXPECT_TRUE(stub_->Call(&openContext, open, &opened).ok());
  EXPECT_EQ(0, opened.code()) << opened.failure();
  return made.session();
}

grpc::Status WireClient::call(uint64_t session, wire::Op op, std::vector<uint64_t> args,
                              wire::Reply* reply, const std::string& data, uint32_t type,
                              const std::string& client) {
  grpc::ClientContext context;
  prepare(context, client);
  wire::Request request;
  request.set_session(session);
  request.set_op(op);
  request.set_type(type);
  for (uint64_t a : args) request.add_arg(a);
  request.set_data(data);
  // The status goes back unchecked, so a test can expect a refusal; a failure of the operation
  // itself is in the reply's code.
  return stub_->Call(&context, request, reply);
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
    // Looked at after the poll, so even a bound of zero asks the server once.
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace servertest
