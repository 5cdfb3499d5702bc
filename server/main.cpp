// kavrel-server: hosts targets, opened through the service libraries, for host
// programs in other processes and on other machines.
#include <grpc/support/log.h>
#include <grpcpp/grpcpp.h>
#include <grpcpp/security/server_credentials.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "activity.h"
#include "admin_service.h"
#include "call_slot_layout.h"
#include "file_text.h"
#include "http/web_server.h"
#include "memory_socket.h"
#include "options.h"
#include "ring_memory.h"
#include "target_service.h"
#include "trevodevenum/services.h"

using namespace kavrel_server;

namespace {

// gRPC's own lines (a failed TLS handshake with a stranger, a dropped
// connection) are its internals: they go to the log at debug, in its form.
const Log* grpcLog = nullptr;
void forwardGrpcLine(gpr_log_func_args* args) {
  if (grpcLog != nullptr && args != nullptr && args->message != nullptr)
    grpcLog->debug(std::string("grpc: ") + args->message);
}

std::string joined(const std::vector<std::string>& parts, char separator) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += separator;
    out += p;
  }
  return out;
}

// Makes the socket's folder (owner only) and refuses a path another server
// still listens on; a socket left by a dead server is replaced.
std::optional<std::string> prepareSocket(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = path.substr(0, slash);
  if (!folder.empty() && mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return "cannot make " + folder + ": " + std::strerror(errno);
  struct stat st {};
  if (!folder.empty() && stat(folder.c_str(), &st) == 0 && st.st_uid != getuid())
    return folder + " belongs to another user";
  if (lstat(path.c_str(), &st) != 0) return std::nullopt;
  if (!S_ISSOCK(st.st_mode)) return path + " exists and is not a socket";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return path + " is too long for a socket";
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int probe = socket(AF_UNIX, SOCK_STREAM, 0);
  const bool live = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(probe);
  if (live) return "another server listens on " + path;
  unlink(path.c_str());
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parseOptions(argc, argv);
  if (auto problem = check(options)) {
    std::fprintf(stderr, "kavrel-server: %s\n", problem->c_str());
    return 2;
  }
  // Kept to the end of the process: gRPC's threads may still log as it exits.
  const Log& log = *new Log(options.logLevel);
  grpcLog = &log;
  gpr_set_log_function(&forwardGrpcLine);

  // Everything the server creates (socket, traces) is its user's alone.
  umask(077);
  // Plugins load only from the folders bitfiles come from.
  setenv("KAVREL_TRUSTED_PLUGIN_DIRS", joined(options.bitfileFolders, ':').c_str(), 1);

  // The signals are taken by sigwait below, never by a thread of gRPC's.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // gRPC is set up once for the process and never shut down: the library's own
  // shutdown at exit can wait for an executor thread polling until its next
  // timer (up to the keepalive interval), which would hold up the exit after a
  // SIGTERM by seconds. Everything the server owns is closed before main returns.
  grpc_init();

  if (trevosession_initialize() != 0 || trevodevenum_initialize() != 0) {
    log.error("the service libraries failed to initialise");
    return 1;
  }

  // Local clients get shared memory for their sessions through a second socket:
  // beside the main one, or for loopback TCP in a folder of the server's own
  // (owner only), which Hello names to clients on this machine.
  std::string memoryFolder;
  std::string memoryPath =
      options.unixSocket ? kavrel_wire::memorySocketPath(options.socketPath) : std::string();
  if (options.unixSocket) {
    if (auto problem = prepareSocket(options.socketPath)) {
      log.error(*problem);
      return 2;
    }
    if (!memoryPath.empty()) {
      if (auto problem = prepareSocket(memoryPath)) {
        log.error(*problem);
        return 2;
      }
    }
  }

  std::shared_ptr<grpc::ServerCredentials> credentials;
  if (!options.tlsCert.empty()) {
    grpc::SslServerCredentialsOptions tls;
    grpc::SslServerCredentialsOptions::PemKeyCertPair pair;
    if (!kavrel_wire::readFileText(options.tlsKey, &pair.private_key) ||
        !kavrel_wire::readFileText(options.tlsCert, &pair.cert_chain)) {
      log.error("cannot read the TLS certificate or key");
      return 2;
    }
    tls.pem_key_cert_pairs.push_back(pair);
    credentials = grpc::SslServerCredentials(tls);
  } else {
    credentials = grpc::InsecureServerCredentials();
  }

  Admission admission(options.token, kavrel_wire::randomId());
  TargetFilter targets(options.targets);
  BitfilePaths bitfiles(options.bitfileFolders);
  HostedSessions sessions;
  Activity activity;
  TargetService target(admission, targets, bitfiles, sessions, activity, log);
  AdminService admin(admission, targets, sessions, options.traceFolder, log);

  grpc::ServerBuilder builder;
  int port = 0;
  builder.AddListeningPort(options.listen, credentials, options.unixSocket ? nullptr : &port);
  // A port another server listens on is refused, as a live Unix socket is: with
  // the port shared, clients would be split between two servers' targets.
  builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
  builder.SetMaxReceiveMessageSize(kavrel_wire::kMaxMessageBytes);
  builder.SetMaxSendMessageSize(kavrel_wire::kMaxMessageBytes);
  // A client machine that vanishes without closing its connection is noticed by
  // pings: its sessions close within about 20 seconds.
  builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_TIME_MS, 10000);
  builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, 10000);
  builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
  builder.AddChannelArgument(GRPC_ARG_HTTP2_MIN_RECV_PING_INTERVAL_WITHOUT_DATA_MS, 4000);
  builder.AddChannelArgument(GRPC_ARG_HTTP2_MAX_PING_STRIKES, 0);
  builder.RegisterService(&target);
  builder.RegisterService(&admin);
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  if (!server) {
    log.error("cannot listen on " + options.listen +
              (options.unixSocket ? std::string()
                                  : ": the port is in use by another program, or not this "
                                    "user's to take"));
    return 1;
  }
  std::string address = options.listen;
  if (options.unixSocket) {
    chmod(options.socketPath.c_str(), 0600);
  } else {
    address = options.listen.substr(0, options.listen.rfind(':') + 1) + std::to_string(port);
  }
  log.info("listening on " + address + (options.tlsCert.empty() ? "" : " with TLS") +
           (options.token.empty() ? "" : ", clients need the token"));
  std::unique_ptr<MemorySocket> memory;
  if (!options.unixSocket && isLoopbackAddress(options.listen)) {
    const char* temporary = std::getenv("TMPDIR");
    std::string folder =
        std::string(temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp") +
        "/kavrel-server-XXXXXX";
    if (mkdtemp(folder.data()) != nullptr) {
      memoryFolder = folder;
      memoryPath = kavrel_wire::memorySocketPath(memoryFolder + "/server");
    }
  }
  if (!memoryPath.empty()) {
    memory = std::make_unique<MemorySocket>(memoryPath, target, sessions, log);
    if (auto problem = memory->start()) {
      log.warning(*problem + "; local clients use gRPC only");
      memory.reset();
    } else {
      // Rings whose regions local clients then map, rather than copy.
      RingMemory::instance().install();
      if (!options.unixSocket) target.announceMemorySocket(memoryPath);
    }
  }
  std::unique_ptr<WebServer> web;
  std::string webAddress;
  if (!options.http.empty()) {
    web = std::make_unique<WebServer>(
        WebConfig{options.http, defaultWebFiles(), options.tlsCert, options.tlsKey, options.token,
                  options.httpAllowWrites},
        sessions, activity, bitfiles, log);
    std::string problem;
    std::optional<std::string> listening = web->start(&problem);
    if (!listening) {
      log.error(problem);
      server->Shutdown();
      return 2;
    }
    webAddress = *listening;
    log.warning("the web view is at " + webAddress +
                (options.httpAllowWrites ? ", with writes allowed" : ", read-only"));
  }
  if (!options.readyFile.empty()) {
    const std::string temporary = options.readyFile + ".part";
    // The web view's address, when there is one, on a second line.
    std::ofstream(temporary) << address << "\n" << (webAddress.empty() ? "" : webAddress + "\n");
    std::rename(temporary.c_str(), options.readyFile.c_str());
  }

  int received = 0;
  sigwait(&signals, &received);
  log.info(std::string("stopping on ") + (received == SIGINT ? "SIGINT" : "SIGTERM"));
  if (web) web->stop();
  target.stopping();
  if (memory) memory->requestStop();
  sessions.closeAll();
  if (memory) memory->stop();
  // A reply stream to a client that stopped reading stays blocked in gRPC's write
  // even once its call is cancelled; the sessions are closed already, so the
  // server then exits without waiting for such calls.
  std::mutex finished;
  std::condition_variable finishedChanged;
  bool done = false;
  std::thread bound([&] {
    std::unique_lock<std::mutex> lock(finished);
    if (finishedChanged.wait_for(lock, std::chrono::seconds(3), [&] { return done; })) return;
    log.warning("calls to stalled clients did not end; exiting without them");
    sessions.closeAll();
    if (options.unixSocket) unlink(options.socketPath.c_str());
    if (!memoryPath.empty()) unlink(memoryPath.c_str());
    if (!memoryFolder.empty()) rmdir(memoryFolder.c_str());
    std::_Exit(0);
  });
  server->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(2));
  server->Wait();
  {
    std::lock_guard<std::mutex> lock(finished);
    done = true;
  }
  finishedChanged.notify_all();
  bound.join();
  // Sessions that an open in flight made during the shutdown go as well.
  sessions.closeAll();
  if (options.unixSocket) unlink(options.socketPath.c_str());
  memory.reset();
  if (!memoryFolder.empty()) rmdir(memoryFolder.c_str());
  trevodevenum_finalize();
  return 0;
}
