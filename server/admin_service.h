// The Admin service: the targets the server holds and their sessions, and the
// simulated target's fault injection and traces.
#pragma once

#include <string>

#include "admission.h"
#include "hosted_sessions.h"
#include "log.h"
#include "wire.h"

namespace kavrel_server {

class TargetFilter;

class AdminService final : public kavrel::wire::v1::Admin::Service {
 public:
  // traceFolder: where traces may be written; empty refuses traces.
  AdminService(const Admission& admission, const TargetFilter& targets, HostedSessions& sessions,
               std::string traceFolder, const Log& log);

  grpc::Status ListTargets(grpc::ServerContext* context,
                           const kavrel::wire::v1::ListTargetsRequest* request,
                           kavrel::wire::v1::ListTargetsReply* reply) override;
  grpc::Status Fault(grpc::ServerContext* context, const kavrel::wire::v1::FaultRequest* request,
                     kavrel::wire::v1::FaultReply* reply) override;
  grpc::Status Trace(grpc::ServerContext* context, const kavrel::wire::v1::TraceRequest* request,
                     kavrel::wire::v1::TraceReply* reply) override;
  grpc::Status Clock(grpc::ServerContext* context, const kavrel::wire::v1::ClockRequest* request,
                     kavrel::wire::v1::ClockReply* reply) override;

 private:
  const Admission& admission_;
  const TargetFilter& targets_;
  HostedSessions& sessions_;
  const std::string traceFolder_;
  const Log& log_;
};

}  // namespace kavrel_server
