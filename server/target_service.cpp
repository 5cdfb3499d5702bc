#include "target_service.h"

#include <fnmatch.h>

#include <memory>
#include <vector>

#include "call_record.h"
#include "fifo_stream.h"
#include "kavrel/kavrel.h"
#include "kavrel_sim/kavrel_sim.h"
#include "operations.h"
#include "sim_functions.h"

namespace kavrel_server {
namespace wire = kavrel::wire::v1;

// A client this server has no Attach stream of: one of an earlier server at this
// address. It hears that its server is gone, and makes a new connection.
grpc::Status notAttached() {
  return grpc::Status(grpc::StatusCode::UNAVAILABLE, "the client is not attached to this server");
}

bool TargetFilter::allows(const std::string& target) const {
  if (patterns_.empty()) return true;
  const std::string name = bareTargetName(target);
  for (const std::string& p : patterns_)
    if (fnmatch(p.c_str(), name.c_str(), 0) == 0) return true;
  return false;
}

TargetService::TargetService(const Admission& admission, const TargetFilter& targets,
                             const BitfilePaths& bitfiles, HostedSessions& sessions,
                             Activity& activity, const Log& log)
    : admission_(admission),
      targets_(targets),
      bitfiles_(bitfiles),
      sessions_(sessions),
      activity_(activity),
      log_(log) {}

void TargetService::stopping() {
  stopping_ = true;
}

grpc::Status TargetService::Hello(grpc::ServerContext* context, const wire::HelloRequest*,
                                  wire::HelloReply* reply) {
  std::string client;
  const grpc::Status admitted = admission_.admit(*context, &client);
  if (!admitted.ok()) {
    log_.info("refused a client from " + context->peer() + ": " + admitted.error_message());
    return admitted;
  }
  reply->set_protocol(kavrel_wire::kProtocolVersion);
  reply->set_server(admission_.run());
  return grpc::Status::OK;
}

grpc::Status TargetService::Attach(
    grpc::ServerContext* context,
    grpc::ServerReaderWriter<wire::AttachMessage, wire::AttachMessage>* stream) {
  std::string client;
  const grpc::Status admitted = admission_.admit(*context, &client);
  if (!admitted.ok()) return admitted;
  if (!sessions_.attach(client))
    return kavrel_wire::refusal(kSimStatusServerUnauthenticated, "the client is already attached");
  log_.debug("client " + client + " attached from " + context->peer());
  activity_.clientAttached(client, reportedIdentity(*context));
  // The client never sends anything: the read returns when its connection ends.
  wire::AttachMessage ignored;
  while (!stopping_.load() && stream->Read(&ignored)) {
  }
  log_.debug("client " + client + " detached; closing its sessions");
  sessions_.detach(client);
  for (const auto& [id, target] : activity_.clientDetached(client))
    activity_.event(target, "close",
                    "session " + std::to_string(id) + " closed: its client went away");
  return grpc::Status::OK;
}

grpc::Status TargetService::OpenSession(grpc::ServerContext* context,
                                        const wire::OpenSessionRequest* request,
                                        wire::Reply* reply) {
  std::string client;
  const grpc::Status admitted = admission_.admit(*context, &client);
  if (!admitted.ok()) return admitted;
  if (!sessions_.attached(client)) return notAttached();
  if (!targets_.allows(request->target())) {
    reply->set_code(kSimStatusServerNotAllowed);
    reply->set_failure("the server does not serve a target named \"" + request->target() + "\"");
    return grpc::Status::OK;
  }
  std::shared_ptr<HostedSession> session;
  const int32_t code =
      sessions_.open(client, request->target(), request->through_server(), &session);
  reply->set_code(code);
  // The enumerator's sentence, e.g. the declared targets an undeclared name is not.
  if (code < 0) reply->set_failure(targetSentence());
  const ClientIdentity who = activity_.client(client);
  const std::string process = who.pid.empty()
                                  ? "a process that did not say who it is"
                                  : "process " + who.pid + " (" + who.user + "@" + who.host + ")";
  if (code < 0)
    activity_.event(request->target(), "failure",
                    "an open by " + process + " failed: " + statusText(code) +
                        (reply->failure().empty() ? "" : "; " + reply->failure()));
  if (code >= 0) {
    activity_.sessionOpened(session->id(), client, request->target());
    activity_.event(request->target(), "session",
                    "session " + std::to_string(session->id()) + " opened by " + process);
    reply->set_session(session->id());
    reply->set_interface_version(session->version());
    log_.debug("client " + client + " opened session " + std::to_string(session->id()) + " on " +
               request->target());
  }
  return grpc::Status::OK;
}

grpc::Status TargetService::Call(grpc::ServerContext* context, const wire::Request* request,
                                 wire::Reply* reply) {
  std::string client;
  const grpc::Status admitted = admission_.admit(*context, &client);
  if (!admitted.ok()) return admitted;
  if (!sessions_.isAttached(client)) return notAttached();
  std::shared_ptr<HostedSession> found = sessions_.find(client, request->session());
  if (!found) {
    reply->set_code(kStatusInvalidSession);
    return grpc::Status::OK;
  }
  if (request->op() == wire::OP_CLOSE) {
    const bool close = request->arg_size() < 2 || request->arg(1) == 0;
    const uint32_t attribute = request->arg_size() > 0 ? static_cast<uint32_t>(request->arg(0)) : 0;
    reply->set_code(sessions_.close(found, close, attribute));
    activity_.sessionClosed(found->id());
    activity_.event(
        found->target(), "close",
        "session " + std::to_string(found->id()) + " closed: " + statusText(reply->code()));
    return grpc::Status::OK;
  }
  SessionUse use(found);
  if (!use) {
    reply->set_code(kSimStatusSessionClosed);
    return grpc::Status::OK;
  }
  if (request->op() == wire::OP_CREATE_RESOURCE) {
    oxerr::CallStatus status = oxerr::makeShortStatus();
    trevo::IFpgaSession* child = found->object().createResourceSession(&status);
    reply->set_code(status.code);
    if (status.code >= 0 && child != nullptr) {
      auto adopted = sessions_.adopt(client, found->target(), child);
      reply->set_session(adopted->id());
      reply->set_interface_version(adopted->version());
      activity_.sessionOpened(adopted->id(), client, adopted->target());
    }
    return grpc::Status::OK;
  }
  const WaitEnd end{*found, *context, stopping_};
  CallRecord record(activity_, *found, callName(request->op()));
  carryOut(*found, *request, reply, end, bitfiles_);
  record.finished(*request, *reply);
  return grpc::Status::OK;
}

grpc::Status TargetService::ReadFifo(grpc::ServerContext* context, const wire::FifoCopy* request,
                                     grpc::ServerWriter<wire::FifoCopyReply>* writer) {
  std::string client;
  const grpc::Status admitted = admission_.admit(*context, &client);
  if (!admitted.ok()) return admitted;
  if (!sessions_.isAttached(client)) return notAttached();
  wire::FifoCopyReply out;
  std::shared_ptr<HostedSession> found = sessions_.find(client, request->session());
  SessionUse use(found);
  const size_t elementSize = transferElementSize(request->type(), request->element_size());
  if (!found) {
    out.set_code(kStatusInvalidSession);
  } else if (!use) {
    out.set_code(kSimStatusSessionClosed);
  } else if (elementSize == 0) {
    out.set_code(kSimStatusInvalidArgument);
  } else {
    const WaitEnd end{*found, *context, stopping_};
    const StreamedCopy copy{*request, elementSize};
    CallRecord record(activity_, *found, "read FIFO");
    // Each chunk goes out as it is taken from the ring; the last message carries
    // the result, so that a failure after some chunks is still seen as one.
    bool gone = false;
    const CopyResult result = streamRead(*found, copy, end, [&](std::string&& chunk) {
      wire::FifoCopyReply message;
      message.set_data(std::move(chunk));
      gone = !writer->Write(message);
      return !gone;
    });
    if (gone) return grpc::Status::CANCELLED;
    record.copied(request->fifo(), request->count(), result.code, result.timedOut);
    out.set_code(result.code);
    out.set_timed_out(result.timedOut);
    out.set_remaining(result.remaining);
  }
  writer->Write(out);
  return grpc::Status::OK;
}

grpc::Status TargetService::WriteFifo(grpc::ServerContext* context,
                                      grpc::ServerReader<wire::FifoCopy>* reader,
                                      wire::FifoCopyReply* reply) {
  std::string client;
  const grpc::Status admitted = admission_.admit(*context, &client);
  if (!admitted.ok()) return admitted;
  if (!sessions_.isAttached(client)) return notAttached();
  wire::FifoCopy header;
  if (!reader->Read(&header)) return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "no header");
  std::shared_ptr<HostedSession> found = sessions_.find(client, header.session());
  SessionUse use(found);
  const size_t elementSize = transferElementSize(header.type(), header.element_size());
  if (!found) {
    reply->set_code(kStatusInvalidSession);
  } else if (!use) {
    reply->set_code(kSimStatusSessionClosed);
  } else if (elementSize == 0) {
    reply->set_code(kSimStatusInvalidArgument);
  } else {
    const WaitEnd end{*found, *context, stopping_};
    const StreamedCopy copy{header, elementSize};
    CallRecord record(activity_, *found, "write FIFO");
    // The client's further chunks are read only once the ring has room for them.
    bool early = false;
    size_t received = header.data().size();
    wire::FifoCopy chunk;
    const CopyResult result = streamWrite(
        *found, copy, end, std::move(*header.mutable_data()),
        [&](std::string* bytes) {
          if (!reader->Read(&chunk)) return false;
          received += chunk.data().size();
          bytes->swap(*chunk.mutable_data());
          return true;
        },
        &early);
    if (early) {
      log_.warning("client " + client + " ended a FIFO write before all its elements came");
      return grpc::Status(grpc::StatusCode::CANCELLED, "the transfer ended early");
    }
    // A write that timed out or failed took none of the client's chunks: the rest
    // are read and dropped (never more than the transfer), since a client still
    // writing them would otherwise wait for its deadline.
    const size_t total = header.count() * elementSize;
    while (received < total && reader->Read(&chunk)) received += chunk.data().size();
    record.copied(header.fifo(), header.count(), result.code, result.timedOut);
    reply->set_code(result.code);
    reply->set_timed_out(result.timedOut);
    reply->set_remaining(result.remaining);
  }
  return grpc::Status::OK;
}

}  // namespace kavrel_server
