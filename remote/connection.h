// One client process's connection to one target server.
//
// Every session of the process on that server shares it: one gRPC channel, the
// process's client id, and the Attach stream that tells the server this client is
// alive. When the process dies, the stream ends and the server closes the
// client's sessions.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "call_slot.h"
#include "memory_link.h"
#include "resource_name.h"
#include "wire.h"

namespace kavrel_remote {

// How long a call that does not wait on the target may take before it reports
// kRemoteStatusServerUnreachable: KAVREL_REMOTE_DEADLINE_MS, or the default. A value
// that is not a number from 1 to kMaxDeadline gives nothing and *why a sentence.
inline constexpr std::chrono::milliseconds kDefaultDeadline{10000};
inline constexpr std::chrono::milliseconds kMaxDeadline{24LL * 3600 * 1000 * 365};
std::optional<std::chrono::milliseconds> callDeadline(std::string* why);

class Connection {
 public:
  // The process's connection for name's server (made, checked and attached on
  // first use, or again after the last one broke), or nothing with *code set:
  // kRemoteStatusServerUnreachable, kRemoteStatusServerVersionMismatch,
  // kRemoteStatusServerUnauthenticated, kRemoteStatusInvalidArgument (a bad setting),
  // and *why the sentence that says why.
  static std::shared_ptr<Connection> get(const RemoteName& name, int32_t* code, std::string* why);
  // The same, with the sentence of a failure given to the failure sink.
  static std::shared_ptr<Connection> getOrReport(const RemoteName& name, int32_t* code);

  // The process's connections that sessions hold now and that are not broken.
  static std::vector<std::shared_ptr<Connection>> live();

  // What the connection reaches, as a resource name has it: "unix:PATH" or "HOST:PORT".
  const std::string& address() const { return address_; }

  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The stub of one of the connection's channels: key (a session's id) spreads
  // sessions over them, so that threads on different sessions do not queue on one
  // transport.
  kavrel::wire::v1::Target::Stub& target(uint64_t key = 0) { return *stubs_[key % stubs_.size()]; }

  // The first channel, for the other services of the wire.
  std::shared_ptr<grpc::Channel> channel() const { return channels_[0]; }

  // How long a call that does not wait may take (callDeadline() when made).
  std::chrono::milliseconds deadline() const { return deadline_; }

  // Adds the metadata of every call; a deadline of zero means none.
  void prepare(grpc::ClientContext& context, std::chrono::milliseconds deadline) const;

  // Whether the server went away (its Attach stream ended, or a call found it
  // unreachable): the connection's sessions are gone with it.
  bool broken() const { return broken_.load(); }

  // The code for a failed gRPC call; a lost server marks the connection broken, so
  // that the next open makes a new one.
  int32_t failed(const grpc::Status& status);

  // Shared memory for a session of this connection, when the server offers it
  // (a local server on a Unix socket); nothing leaves the session on gRPC.
  std::shared_ptr<CallSlot> slotFor(uint64_t session);
  // The server's FIFO ring memory file of that number, mapped here, and its size;
  // nothing without shared memory.
  uint8_t* ringMemory(uint64_t file, uint64_t* bytes) {
    return memory_ ? memory_->ring(file, bytes) : nullptr;
  }

 private:
  struct Settings;
  explicit Connection(const Settings& settings);
  static std::mutex& registryMutex();
  // By settings; entries whose connection has gone are dropped by live().
  static std::map<std::string, std::weak_ptr<Connection>>& registry();
  int32_t handshake(const Settings& settings, std::string* why);

  std::vector<std::shared_ptr<grpc::Channel>> channels_;
  std::vector<std::unique_ptr<kavrel::wire::v1::Target::Stub>> stubs_;
  std::string clientId_;  // HelloReply.client; set before any other call
  std::string address_;
  std::string token_;
  std::chrono::milliseconds deadline_;
  std::string serverRun_;  // HelloReply.server; set before any other call
  grpc::ClientContext attachContext_;
  std::unique_ptr<
      grpc::ClientReaderWriter<kavrel::wire::v1::AttachMessage, kavrel::wire::v1::AttachMessage>>
      attach_;
  std::atomic<bool> broken_{false};
  std::unique_ptr<MemoryLink> memory_;  // set before any session exists
  // Waits for the end of the Attach stream, which comes when the server goes.
  std::thread watcher_;
};

}  // namespace kavrel_remote
