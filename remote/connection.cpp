#include "connection.h"

#include <pwd.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <optional>

#include "failure_text.h"
#include "file_text.h"
#include "kavrel_remote/remote_status_codes.h"
#include "why_unreachable.h"

namespace kavrel_remote {
namespace wire = kavrel::wire::v1;
namespace {

std::string envOr(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Who this process is, for the people who look at the server's sessions.
std::string processIdentity() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) host[0] = 0;
  passwd entry{};
  passwd* user = nullptr;
  char buffer[1024];
  getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &user);
  return "pid=" + std::to_string(getpid()) +
         ";user=" + (user != nullptr ? user->pw_name : std::to_string(geteuid())) + ";host=" + host;
}

// The channels of one connection; more sessions than this share them.
constexpr int kChannels = 8;

}  // namespace

std::mutex& Connection::registryMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::map<std::string, std::weak_ptr<Connection>>& Connection::registry() {
  static auto* live = new std::map<std::string, std::weak_ptr<Connection>>;
  return *live;
}

std::vector<std::shared_ptr<Connection>> Connection::live() {
  std::lock_guard<std::mutex> lock(registryMutex());
  std::vector<std::shared_ptr<Connection>> out;
  for (auto it = registry().begin(); it != registry().end();) {
    std::shared_ptr<Connection> c = it->second.lock();
    if (!c) {
      it = registry().erase(it);
      continue;
    }
    if (!c->broken()) out.push_back(std::move(c));
    ++it;
  }
  return out;
}

std::optional<std::chrono::milliseconds> callDeadline(std::string* why) {
  const std::string text = envOr("KAVREL_REMOTE_DEADLINE_MS");
  if (text.empty()) return kDefaultDeadline;
  // Digits only, and a bound far below what a clock's duration holds, so that no
  // deadline added to a wait or to the time now can overflow.
  bool digits = text.size() <= 12;
  for (char c : text) digits = digits && c >= '0' && c <= '9';
  const long long ms = digits ? std::stoll(text) : 0;
  if (ms >= 1 && ms <= kMaxDeadline.count()) return std::chrono::milliseconds(ms);
  if (why != nullptr)
    *why = "KAVREL_REMOTE_DEADLINE_MS is \"" + text.substr(0, 40) +
           "\", not a number of milliseconds from 1 to " + std::to_string(kMaxDeadline.count());
  return std::nullopt;
}

struct Connection::Settings {
  RemoteName name;
  std::string caPem;  // TLS roots; empty without TLS
  std::string token;
  std::chrono::milliseconds deadline;
  std::string key() const {
    return name.grpcTarget() + '\n' + caPem + '\n' + token + '\n' +
           std::to_string(deadline.count());
  }
};

std::shared_ptr<Connection> Connection::getOrReport(const RemoteName& name, int32_t* code) {
  std::string why;
  std::shared_ptr<Connection> connection = get(name, code, &why);
  if (!connection) reportFailureText(why);
  return connection;
}

std::shared_ptr<Connection> Connection::get(const RemoteName& name, int32_t* code,
                                            std::string* why) {
  Settings settings{name, "", "", kDefaultDeadline};
  auto refuse = [&](int32_t refusal, const std::string& sentence) {
    *code = refusal;
    *why = sentence;
    return nullptr;
  };
  const std::optional<std::chrono::milliseconds> deadline = callDeadline(why);
  if (!deadline) return refuse(kRemoteStatusInvalidArgument, *why);
  settings.deadline = *deadline;
  // TLS when the client is given the roots to check the server against; never
  // plain text to a host off this machine.
  const std::string caFile = envOr("KAVREL_REMOTE_CA_FILE");
  std::string problem;
  if (!caFile.empty()) {
    if (!kavrel_wire::readFileText(caFile, &settings.caPem, &problem))
      return refuse(kRemoteStatusServerUnauthenticated, "KAVREL_REMOTE_CA_FILE: " + problem);
    if (settings.caPem.empty())
      return refuse(kRemoteStatusServerUnauthenticated,
                    "KAVREL_REMOTE_CA_FILE: " + caFile + " is empty");
  }
  if (settings.caPem.empty() && !name.loopback())
    return refuse(kRemoteStatusServerUnauthenticated,
                  name.host +
                      " is not this machine: the client reaches it only over TLS; set "
                      "KAVREL_REMOTE_CA_FILE to the roots that vouch for its certificate");
  const std::string tokenFile = envOr("KAVREL_REMOTE_TOKEN_FILE");
  if (tokenFile.empty()) {
    settings.token = envOr("KAVREL_REMOTE_TOKEN");
  } else if (kavrel_wire::readFileText(tokenFile, &settings.token, &problem)) {
    settings.token = kavrel_wire::withoutTrailingSpace(settings.token);
  } else {
    return refuse(kRemoteStatusServerUnauthenticated, "KAVREL_REMOTE_TOKEN_FILE: " + problem);
  }

  std::lock_guard<std::mutex> lock(registryMutex());
  auto* live = &registry();
  const std::string key = settings.key();
  if (auto found = (*live)[key].lock(); found && !found->broken_.load()) return found;
  std::shared_ptr<Connection> made(new Connection(settings));
  *code = made->handshake(settings, why);
  if (*code != 0) return nullptr;
  (*live)[key] = made;
  return made;
}

Connection::Connection(const Settings& settings)
    : address_(settings.name.grpcTarget()), token_(settings.token), deadline_(settings.deadline) {
  std::shared_ptr<grpc::ChannelCredentials> credentials;
  if (!settings.caPem.empty()) {
    grpc::SslCredentialsOptions tls;
    tls.pem_root_certs = settings.caPem;
    credentials = grpc::SslCredentials(tls);
  } else {
    credentials = grpc::InsecureChannelCredentials();
  }
  for (int i = 0; i < kChannels; ++i) {
    grpc::ChannelArguments args;
    args.SetMaxReceiveMessageSize(kavrel_wire::kMaxMessageBytes);
    args.SetMaxSendMessageSize(kavrel_wire::kMaxMessageBytes);
    // A server that vanishes without closing the connection (a machine that went
    // away) is noticed by pings within about ten seconds, also during long waits.
    args.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, 5000);
    args.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, 5000);
    args.SetInt(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
    args.SetInt(GRPC_ARG_HTTP2_MAX_PINGS_WITHOUT_DATA, 0);
    // Each channel its own transport, not one shared by all.
    args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    channels_.push_back(grpc::CreateCustomChannel(settings.name.grpcTarget(), credentials, args));
    stubs_.push_back(wire::Target::NewStub(channels_.back()));
  }
}

Connection::~Connection() {
  attachContext_.TryCancel();
  if (watcher_.joinable()) watcher_.join();
}

void Connection::prepare(grpc::ClientContext& context, std::chrono::milliseconds deadline) const {
  context.AddMetadata(kavrel_wire::kProtocolKey, std::to_string(kavrel_wire::kProtocolVersion));
  if (!clientId_.empty()) context.AddMetadata(kavrel_wire::kClientKey, clientId_);
  if (!token_.empty()) context.AddMetadata(kavrel_wire::kTokenKey, token_);
  // Tied to the server run that said Hello: a channel that reconnects, or a call
  // that gRPC retries on a new transport, reaches a later server at the same
  // address, which refuses it; the connection then counts as broken.
  if (!serverRun_.empty()) context.AddMetadata(kavrel_wire::kServerKey, serverRun_);
  if (deadline.count() > 0) context.set_deadline(std::chrono::system_clock::now() + deadline);
}

int32_t Connection::failed(const grpc::Status& status) {
  const int32_t code = kavrel_wire::codeOfFailure(status);
  if (code == kRemoteStatusServerUnreachable) broken_ = true;
  return code;
}

int32_t Connection::handshake(const Settings& settings, std::string* why) {
  grpc::ClientContext context;
  prepare(context, deadline_);
  context.set_wait_for_ready(false);
  wire::HelloRequest hello;
  hello.set_protocol(kavrel_wire::kProtocolVersion);
  wire::HelloReply reply;
  const grpc::Status status = stubs_[0]->Hello(&context, hello, &reply);
  const std::string where = settings.name.grpcTarget();
  if (!status.ok()) {
    const int32_t code = kavrel_wire::codeOfFailure(status);
    if (code == kRemoteStatusServerUnreachable)
      *why = whyUnreachable(settings.name, !settings.caPem.empty(), status, deadline_);
    else if (code == kRemoteStatusServerUnauthenticated && settings.token.empty())
      *why = "the server at " + where +
             " asks for a client token, and the client has none: set KAVREL_REMOTE_TOKEN_FILE "
             "or KAVREL_REMOTE_TOKEN";
    else
      *why = "the server at " + where + " refused the client: " + status.error_message();
    return code;
  }
  if (reply.protocol() != kavrel_wire::kProtocolVersion || reply.server().empty() ||
      reply.client().empty()) {
    *why = "the server at " + where + " speaks another protocol version than the client's " +
           std::to_string(kavrel_wire::kProtocolVersion);
    return kRemoteStatusServerVersionMismatch;
  }
  serverRun_ = reply.server();
  clientId_ = reply.client();
  prepare(attachContext_, std::chrono::milliseconds(0));
  attachContext_.AddMetadata(kavrel_wire::kProcessKey, processIdentity());
  attach_ = stubs_[0]->Attach(&attachContext_);
  if (!attach_) return kRemoteStatusServerUnreachable;
  // A server on this machine: beside its Unix socket, or where it says.
  if (MemoryLink::wanted()) {
    if (settings.name.unixSocket)
      memory_ = MemoryLink::connect(kavrel_wire::memorySocketPath(settings.name.path), clientId_);
    else if (settings.name.loopback() && !reply.memory_socket().empty())
      memory_ = MemoryLink::connect(reply.memory_socket(), clientId_);
  }
  watcher_ = std::thread([this] {
    wire::AttachMessage ignored;
    while (attach_->Read(&ignored)) {
    }
    broken_ = true;
    if (memory_) memory_->serverGone();
    attach_->Finish();
  });
  return 0;
}

std::shared_ptr<CallSlot> Connection::slotFor(uint64_t session) {
  if (!memory_ || broken_.load()) return nullptr;
  return memory_->map(session);
}

}  // namespace kavrel_remote
