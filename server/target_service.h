// The Target service: the handshake, the clients' Attach streams, opening
// session objects and every operation on them.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "activity.h"
#include "admission.h"
#include "bitfile_paths.h"
#include "hosted_sessions.h"
#include "log.h"
#include "streaming_calls.h"
#include "wire.h"

namespace kavrel_server {

// Which targets clients may open: names, or shell patterns ("sim*"); empty allows any.
class TargetFilter {
 public:
  explicit TargetFilter(std::vector<std::string> patterns) : patterns_(std::move(patterns)) {}
  bool allows(const std::string& target) const;

 private:
  std::vector<std::string> patterns_;
};

class TargetService final : public kavrel::wire::v1::Target::Service {
 public:
  TargetService(const Admission& admission, const TargetFilter& targets,
                const BitfilePaths& bitfiles, HostedSessions& sessions, Activity& activity,
                const Log& log);

  // Ends every Attach stream, every copy and every wait, so that the gRPC server
  // can shut down.
  void stopping();

  // The memory socket that Hello names to clients on loopback TCP; set before
  // the server starts.
  void announceMemorySocket(std::string path) { memorySocket_ = std::move(path); }

  grpc::Status Hello(grpc::ServerContext* context, const kavrel::wire::v1::HelloRequest* request,
                     kavrel::wire::v1::HelloReply* reply) override;
  grpc::Status Attach(grpc::ServerContext* context,
                      grpc::ServerReaderWriter<kavrel::wire::v1::AttachMessage,
                                               kavrel::wire::v1::AttachMessage>* stream) override;
  grpc::Status OpenSession(grpc::ServerContext* context,
                           const kavrel::wire::v1::OpenSessionRequest* request,
                           kavrel::wire::v1::Reply* reply) override;
  grpc::Status Call(grpc::ServerContext* context, const kavrel::wire::v1::Request* request,
                    kavrel::wire::v1::Reply* reply) override;
  grpc::Status ReadFifo(grpc::ServerContext* context, const kavrel::wire::v1::FifoCopy* request,
                        grpc::ServerWriter<kavrel::wire::v1::FifoCopyReply>* writer) override;
  grpc::Status WriteFifo(grpc::ServerContext* context,
                         grpc::ServerReader<kavrel::wire::v1::FifoCopy>* reader,
                         kavrel::wire::v1::FifoCopyReply* reply) override;

  // A call that came through the session's call slot, as Call carries it out;
  // the control plane (open, close, resource sessions, download) is refused
  // there, since it stays on gRPC. callerGone ends its waits.
  void slotCall(const std::shared_ptr<HostedSession>& session,
                const kavrel::wire::v1::Request& request, kavrel::wire::v1::Reply* reply,
                const std::atomic<bool>& callerGone);
  // A FIFO copy through the slot: the elements move between the ring and
  // payload (payloadBytes long) with the target's own copy.
  void slotCopy(const std::shared_ptr<HostedSession>& session, bool hostReads,
                const kavrel::wire::v1::FifoCopy& header, uint8_t* payload, size_t payloadBytes,
                kavrel::wire::v1::FifoCopyReply* reply, const std::atomic<bool>& callerGone);
  // Closes a session whose client broke the rules of its shared memory, and
  // says why in the log and the target's events.
  void dropSession(const std::shared_ptr<HostedSession>& session, const std::string& why);

 private:
  const Admission& admission_;
  const TargetFilter& targets_;
  const BitfilePaths& bitfiles_;
  HostedSessions& sessions_;
  Activity& activity_;
  const Log& log_;
  std::atomic<bool> stopping_{false};
  std::string memorySocket_;
  StreamingCalls streaming_;
};

}  // namespace kavrel_server
