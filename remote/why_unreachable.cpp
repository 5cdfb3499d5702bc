/*
 * Finds the cause of a failed call by connecting to the address again with a plain socket.
 * whyUnreachable first runs the probe for the name's transport; a sentence from it becomes the
 * cause given, while an empty string means that something accepted the connection. After that, the
 * gRPC status and the TLS flag decide which later stage is blamed.
 */
#include "why_unreachable.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kavrel_remote {
namespace {

// What a plain connect to the address says: "" when something accepts it.
std::string probeUnix(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0)
    return errno == ENOENT ? "the socket " + path + " does not exist (no server was started there)"
                           : "cannot reach the socket " + path + ": " + std::strerror(errno);
  if (!S_ISSOCK(st.st_mode)) return path + " is not a socket";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An equal length is refused too, since the copy below takes the terminating NUL along: on
  // Linux, 107 characters fit the 108 bytes.
  if (path.size() >= sizeof address.sun_path) return "the socket path " + path + " is too long";
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::string("cannot make a socket: ") + std::strerror(errno);
  const int connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // Saved before close, which may set errno itself.
  const int error = errno;
  close(fd);
  if (connected == 0) return "";
  if (error == ECONNREFUSED)
    return "no server listens on the socket " + path + " (one that is gone left it behind)";
  if (error == EACCES) return "the socket " + path + " is another user's (permission denied)";
  return "cannot connect to the socket " + path + ": " + std::strerror(error);
}

std::string probeTcp(const RemoteName& name, std::chrono::milliseconds deadline) {
  // Zeroed hints leave the family open, so both IPv4 and IPv6 addresses can come back.
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int resolved = getaddrinfo(name.host.c_str(), name.port.c_str(), &hints, &found);
  if (resolved != 0) return "the host " + name.host + " is not known: " + gai_strerror(resolved);
  std::string why;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    // Non-blocking, so that poll bounds the wait and not the kernel's own connect timeout.
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    int error = connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
    if (error == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      // The limit holds for each address in turn: a deadline of 20000 ms waits up to 5000 here,
      // one of 300 waits up to 300.
      const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(deadline.count(), 5000)));
      // A socket also turns writable when its connect fails, so SO_ERROR tells the outcome; it is
      // 0 once connected.
      socklen_t length = sizeof error;
      if (ready <= 0)
        error = ETIMEDOUT;
      else
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    }
    close(fd);
    if (error == 0) {
      freeaddrinfo(found);
      return "";
    }
    // A later failure overwrites an earlier one, so the sentence is about the last address tried;
    // it stays empty if no socket could be made.
    why =
        error == ECONNREFUSED
            ? "nothing listens on port " + name.port + " of " + name.host + " (connection refused)"
            : name.host + ":" + name.port + " cannot be reached: " + std::strerror(error);
  }
  freeaddrinfo(found);
  return why.empty() ? "no address of " + name.host + " takes a connection" : why;
}

}  // namespace

std::string whyUnreachable(const RemoteName& name, bool tls, const grpc::Status& status,
                           std::chrono::milliseconds deadline) {
  const std::string where = name.grpcTarget();
  const std::string probe = name.unixSocket ? probeUnix(name.path) : probeTcp(name, deadline);
  // Past this point the address took a connection, which the sentences below rely on.
  if (!probe.empty()) return "the server at " + where + " cannot be reached: " + probe;
  if (status.error_code() == grpc::StatusCode::DEADLINE_EXCEEDED)
    return "the server at " + where + " took a connection but did not answer within " +
           std::to_string(deadline.count()) + " ms (KAVREL_REMOTE_DEADLINE_MS)";
  if (tls)
    return "the TLS handshake with " + where +
           " failed: it does not speak TLS, or its certificate is not one the roots in "
           "KAVREL_REMOTE_CA_FILE vouch for";
  return where +
         " takes a connection but does not answer as a plain-text target server: if it uses "
         "TLS, set KAVREL_REMOTE_CA_FILE to the roots that vouch for its certificate";
}

}  // namespace kavrel_remote
