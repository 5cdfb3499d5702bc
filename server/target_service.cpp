/*
 * Carries out the clients' calls on hosted sessions, over gRPC and through call slots. A client
 * gets an id from Hello, holds an Attach stream open under it, and then opens sessions and works
 * on them; the end of that stream closes its sessions. The gRPC methods first ask admission_, then
 * look up the session, take a SessionUse for the work and note the outcome in activity_. Slot
 * calls start from a session already found and share the same operation code. stopping_ and
 * streaming_ let a shutdown break into waits and blocked streams.
 */
#include "target_service.h"

#include <fnmatch.h>

#include <algorithm>

#include <memory>
#include <vector>

#include "call_record.h"
#include "fifo_stream.h"
#include "kavrel/kavrel.h"
#include "kavrel_remote/remote_status_codes.h"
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

// A name that two clients cannot spell differently for one target: no NUL (which
// ends the name the target sees) and no control characters.
bool plainTargetName(const std::string& name) {
  if (name.empty()) return false;
  // The bytes are read as unsigned, so those of a UTF-8 name, 0x80 and up, pass; as signed chars
  // they would be negative and count as below 0x20.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

// The patterns are tried against bareTargetName(target), not the name as the client wrote it, and
// one match is enough. fnmatch compares the whole name, so "sim*" allows "sim0" but not "mysim".
bool TargetFilter::allows(const std::string& target) const {
  if (patterns_.empty()) return true;
  const std::string name = bareTargetName(target);
  for (const std::string& p : patterns_)
    if (fnmatch(p.c_str(), name.c_str(), 0) == 0) return true;
  return false;
}

// The references are kept, not copied, so what they refer to must outlive the service.
TargetService::TargetService(const Admission& admission, const TargetFilter& targets,
                             const BitfilePaths& bitfiles, HostedSessions& sessions,
                             Activity& activity, const Log& log)
    : admission_(admission),
      targets_(targets),
      bitfiles_(bitfiles),
      sessions_(sessions),
      activity_(activity),
      log_(log) {}

// Two means are needed: waits are given stopping_ through their WaitEnd, while a call blocked in a
// stream's Read or Write does not look at the flag and has to be cancelled. A streaming call that
// joins later is cancelled by its Member.
void TargetService::stopping() {
  stopping_ = true;
  streaming_.cancelAll();
}

// Admits the client and draws the id it must present to Attach. A refusal is logged with the
// peer's address, since no client label exists yet.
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
  reply->set_client(sessions_.issue());
  // Only a peer on this machine can use it; its TCP peer address says so.
  const std::string peer = context->peer();
  if (!memorySocket_.empty() &&
      (peer.rfind("ipv4:127.", 0) == 0 || peer.rfind("ipv6:[::1]:", 0) == 0))
    reply->set_memory_socket(memorySocket_);
  return grpc::Status::OK;
}

// Lasts as long as the client's connection, and its return path is the cleanup: whatever ends the
// read loop, the client's sessions are closed before the method returns.
grpc::Status TargetService::Attach(
    grpc::ServerContext* context,
    grpc::ServerReaderWriter<wire::AttachMessage, wire::AttachMessage>* stream) {
  std::string client;
  const grpc::Status admitted = admission_.admit(*context, &client);
  if (!admitted.ok()) return admitted;
  // Only an id this server drew for a Hello, once: a client cannot take another's.
  // Who it is is recorded before its first open, which may be waiting already.
  if (!sessions_.attach(client,
                        [&] { activity_.clientAttached(client, reportedIdentity(*context)); }))
    return kavrel_wire::refusal(kRemoteStatusServerUnauthenticated,
                                "the client id was not given by this server's Hello");
  const std::string label = clientLabel(client);
  log_.info("client " + label + " attached from " + context->peer());
  // Joined before the first Read: a shutdown then either finds this context in the set and cancels
  // it, or has already set the flag that makes the Member cancel it.
  const StreamingCalls::Member member(streaming_, *context);
  // The client never sends anything: the read returns when its connection ends.
  wire::AttachMessage ignored;
  // Read also returns false once the context is cancelled, which is how stopping() gets a blocked
  // stream out of here. A message that does arrive is dropped and the loop reads on.
  while (!stopping_.load() && stream->Read(&ignored)) {
  }
  log_.info("client " + label + " detached; closing its sessions");
  sessions_.detach(client);
  // clientDetached() gives back pairs of session id and target, and each pair becomes a close
  // event of its target.
  for (const auto& [id, target] : activity_.clientDetached(client))
    activity_.event(target, "close",
                    "session " + std::to_string(id) + " closed: its client went away");
  return grpc::Status::OK;
}

// Opens a session on a target and reports the result in two ways: the reply for the client, and
// the log and activity for whoever watches the server.
grpc::Status TargetService::OpenSession(grpc::ServerContext* context,
                                        const wire::OpenSessionRequest* request,
                                        wire::Reply* reply) {
  // gRPC may run a call on any of its threads, so the entry points that reach a target make this
  // call; after a thread's first time it returns at once.
  visitClocks();
  std::string client;
  const grpc::Status admitted = admission_.admit(*context, &client);
  if (!admitted.ok()) return admitted;
  if (!sessions_.attached(client)) return notAttached();
  // From here on a refusal is a code in the reply under gRPC status OK. Other gRPC statuses are
  // left to admission and attachment, so the client can tell a target's answer from a lost server.
  if (!plainTargetName(request->target())) {
    reply->set_code(kSimStatusUnknownResource);
    reply->set_failure("a target name may not be empty or hold NUL or control characters");
    return grpc::Status::OK;
  }
  if (!targets_.allows(request->target())) {
    reply->set_code(kRemoteStatusServerNotAllowed);
    reply->set_failure("the server does not serve a target named \"" + request->target() + "\"");
    return grpc::Status::OK;
  }
  std::shared_ptr<HostedSession> session;
  const int32_t code =
      sessions_.open(client, request->target(), request->through_server(), &session);
  reply->set_code(code);
  const std::string who = "client " + clientLabel(client);
  const ClientIdentity identity = activity_.client(client);
  const std::string process = identity.pid.empty() ? "a process that did not say who it is"
                                                   : "process " + identity.pid + " (" +
                                                         identity.user + "@" + identity.host + ")";
  // Only negative codes are failures; a positive one still comes with a session. The target's
  // sentence belongs to the calling thread's last failure, so it is fetched on this thread, before
  // further calls into the target.
  if (code < 0) {
    // The enumerator's sentence, e.g. the declared targets an undeclared name is not.
    reply->set_failure(targetSentence());
    log_.info(who + " could not open target " + request->target() + ": " +
              (reply->failure().empty() ? "code " + std::to_string(code) : reply->failure()));
    activity_.event(request->target(), "failure",
                    "an open by " + process + " failed: " + statusText(code) +
                        (reply->failure().empty() ? "" : "; " + reply->failure()));
  } else {
    activity_.sessionOpened(session->id(), client, request->target());
    activity_.event(request->target(), "session",
                    "session " + std::to_string(session->id()) + " opened by " + process);
    reply->set_session(session->id());
    reply->set_interface_version(session->version());
    log_.debug(who + " made session " + std::to_string(session->id()) + " on " + request->target());
  }
  return grpc::Status::OK;
}

// Runs one operation on a session. Close and resource creation are handled here because they
// change the set of sessions; the other operations go to carryOut().
grpc::Status TargetService::Call(grpc::ServerContext* context, const wire::Request* request,
                                 wire::Reply* reply) {
  visitClocks();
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
    // Argument 0 is the attribute and argument 1, when not zero, asks not to close. No arguments
    // give close = true and attribute 0; the arguments 4 and 1 give close = false and attribute 4.
    // In both cases activity_ lists the session as closed.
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
  // find() and this line are separate steps, so the session may have been closed in between; the
  // shared pointer keeps the object valid, but it can no longer be used.
  if (!use) {
    reply->set_code(kSimStatusSessionClosed);
    return grpc::Status::OK;
  }
  if (request->op() == wire::OP_CREATE_RESOURCE) {
    oxerr::CallStatus status = oxerr::makeShortStatus();
    trevo::IFpgaSession* child = found->object().createResourceSession(&status);
    reply->set_code(status.code);
    // The child becomes a session of its own, with its own id, under the same client and target.
    // When adopt() returns nothing, the reply's earlier success code is replaced by the closed
    // one.
    if (status.code >= 0 && child != nullptr) {
      auto adopted = sessions_.adopt(client, found->target(), child);
      if (!adopted) {
        reply->set_code(kSimStatusSessionClosed);
        return grpc::Status::OK;
      }
      reply->set_session(adopted->id());
      reply->set_interface_version(adopted->version());
      activity_.sessionOpened(adopted->id(), client, adopted->target());
    }
    return grpc::Status::OK;
  }
  // Gathers what may cut a wait short: the session itself, the caller's gRPC context and the
  // server's shutdown.
  const WaitEnd end{*found, context, stopping_};
  CallRecord record(activity_, *found, callName(request->op()));
  carryOut(*found, *request, reply, end, bitfiles_);
  // Must follow carryOut(), since it takes the outcome from the filled reply.
  record.finished(*request, *reply);
  if (request->op() == wire::OP_OPEN) {
    // The bitfile as the client named it, and the target's sentence: nothing secret.
    const std::string what = "client " + clientLabel(client) + " " +
                             (reply->code() < 0 ? "could not open " : "opened ") + request->text() +
                             " on " + found->target() + " (session " + std::to_string(found->id()) +
                             ")";
    log_.info(reply->code() < 0
                  ? what + ": " +
                        (reply->failure().empty() ? "code " + std::to_string(reply->code())
                                                  : reply->failure())
                  : what);
  }
  return grpc::Status::OK;
}

// Reads the whole transfer into memory while holding the session, then streams it out in chunks,
// followed by one message with the code, the timeout flag and the remaining count.
grpc::Status TargetService::ReadFifo(grpc::ServerContext* context, const wire::FifoCopy* request,
                                     grpc::ServerWriter<wire::FifoCopyReply>* writer) {
  visitClocks();
  std::string client;
  const grpc::Status admitted = admission_.admit(*context, &client);
  if (!admitted.ok()) return admitted;
  if (!sessions_.isAttached(client)) return notAttached();
  const StreamingCalls::Member member(streaming_, *context);
  wire::FifoCopyReply out;
  std::string elements;
  {
    std::shared_ptr<HostedSession> found = sessions_.find(client, request->session());
    SessionUse use(found);
    const size_t elementSize = transferElementSize(request->type(), request->element_size());
    const StreamedCopy copy{*request, elementSize};
    // found is tested before use, so an unknown session number is answered as invalid and a known
    // but closed one as closed. Element size zero comes next, ahead of the size check on the
    // transfer.
    if (!found) {
      out.set_code(kStatusInvalidSession);
    } else if (!use) {
      out.set_code(kSimStatusSessionClosed);
    } else if (elementSize == 0) {
      out.set_code(kSimStatusInvalidArgument);
    } else if (!transferBytes(copy)) {
      out.set_code(kSimStatusFifoCountTooLarge);
    } else {
      const WaitEnd end{*found, context, stopping_};
      CallRecord record(activity_, *found, "read FIFO");
      const CopyResult result = streamRead(*found, copy, end, &elements);
      record.copied(request->fifo(), request->count(), result.code, result.timedOut);
      out.set_code(result.code);
      out.set_timed_out(result.timedOut);
      out.set_remaining(result.remaining);
      // After a failure or timeout the loop below has nothing to send, and the client gets the
      // result message alone.
      if (result.code < 0 || result.timedOut) elements.clear();
    }
  }
  // The session is free again before the elements go out: the client's pace
  // holds up nobody else. The last message carries the result.
  for (size_t sent = 0; sent < elements.size(); sent += kavrel_wire::kChunkBytes) {
    wire::FifoCopyReply message;
    // The last piece may be shorter: two and a half chunks of elements go out as three messages.
    message.set_data(elements.data() + sent,
                     std::min(kavrel_wire::kChunkBytes, elements.size() - sent));
    // Write returns false when the stream is broken, so the remaining chunks would reach nobody.
    if (!writer->Write(message)) return grpc::Status::CANCELLED;
  }
  writer->Write(out);
  return grpc::Status::OK;
}

// Collects the whole transfer first, then looks up the session and writes. The first message is
// both the header and the first piece of data; later ones are read for their data alone.
grpc::Status TargetService::WriteFifo(grpc::ServerContext* context,
                                      grpc::ServerReader<wire::FifoCopy>* reader,
                                      wire::FifoCopyReply* reply) {
  visitClocks();
  std::string client;
  const grpc::Status admitted = admission_.admit(*context, &client);
  if (!admitted.ok()) return admitted;
  if (!sessions_.isAttached(client)) return notAttached();
  const StreamingCalls::Member member(streaming_, *context);
  wire::FifoCopy header;
  if (!reader->Read(&header)) return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "no header");
  const size_t elementSize = transferElementSize(header.type(), header.element_size());
  const StreamedCopy copy{header, elementSize};
  const std::optional<size_t> total = transferBytes(copy);
  // Every element comes before the session is used, so that a client that stops
  // sending holds up only its own call; more than the transfer is never taken.
  std::string elements = std::move(*header.mutable_data());
  // Without a total the transfer is too large to accept, so nothing more is read and the reply
  // below carries the code.
  if (total) {
    wire::FifoCopy chunk;
    while (elements.size() < *total && reader->Read(&chunk)) {
      // The loop condition keeps the subtraction from wrapping. With a total of 100 bytes and 80
      // held, a chunk of 30 exceeds the 20 left: it is not added, and the size check below ends
      // the call.
      if (chunk.data().size() > *total - elements.size()) break;
      elements += chunk.data();
    }
    // Catches a stream that ended early, a chunk that was too long, and a header whose own data
    // already exceeds the total.
    if (elements.size() != *total) {
      log_.warning("client " + clientLabel(client) +
                   " ended a FIFO write before all its elements came");
      return grpc::Status(grpc::StatusCode::CANCELLED, "the transfer ended early");
    }
  }
  // Looked up only now, so a session closed while the elements were arriving is noticed.
  std::shared_ptr<HostedSession> found = sessions_.find(client, header.session());
  SessionUse use(found);
  if (!found) {
    reply->set_code(kStatusInvalidSession);
  } else if (!use) {
    reply->set_code(kSimStatusSessionClosed);
  } else if (elementSize == 0) {
    reply->set_code(kSimStatusInvalidArgument);
  } else if (!total) {
    reply->set_code(kSimStatusFifoCountTooLarge);
  } else {
    const WaitEnd end{*found, context, stopping_};
    CallRecord record(activity_, *found, "write FIFO");
    const CopyResult result = streamWrite(*found, copy, end, elements);
    record.copied(header.fifo(), header.count(), result.code, result.timedOut);
    reply->set_code(result.code);
    reply->set_timed_out(result.timedOut);
    reply->set_remaining(result.remaining);
  }
  return grpc::Status::OK;
}

// The caller has already found the session, so there is no admission or attachment check here, and
// results go into the reply alone.
void TargetService::slotCall(const std::shared_ptr<HostedSession>& session,
                             const wire::Request& request, wire::Reply* reply,
                             const std::atomic<bool>& callerGone) {
  visitClocks();
  switch (request.op()) {
    case wire::OP_OPEN:
    case wire::OP_CLOSE:
    case wire::OP_CREATE_RESOURCE:
    case wire::OP_DOWNLOAD:
      return reply->set_code(kSimStatusInvalidArgument);
    default:
      break;
  }
  SessionUse use(session);
  if (!use) return reply->set_code(kSimStatusSessionClosed);
  // There is no gRPC context to watch on this path; callerGone takes its place in ending the
  // waits.
  const WaitEnd end{*session, nullptr, stopping_, &callerGone};
  CallRecord record(activity_, *session, callName(request.op()));
  carryOut(*session, request, reply, end, bitfiles_);
  record.finished(request, *reply);
}

// One method serves both directions, chosen by hostReads. Unlike ReadFifo and WriteFifo it keeps
// no buffer of its own: payload is handed straight to copyFifo(), so it must stay valid until this
// returns.
void TargetService::slotCopy(const std::shared_ptr<HostedSession>& session, bool hostReads,
                             const wire::FifoCopy& header, uint8_t* payload, size_t payloadBytes,
                             wire::FifoCopyReply* reply, const std::atomic<bool>& callerGone) {
  visitClocks();
  const size_t elementSize = transferElementSize(header.type(), header.element_size());
  const StreamedCopy copy{header, elementSize};
  const std::optional<size_t> total = transferBytes(copy);
  // Taken before the header's values are judged, so a closed session is reported as closed even
  // when the element type is invalid too.
  SessionUse use(session);
  if (!use) return reply->set_code(kSimStatusSessionClosed);
  if (elementSize == 0) return reply->set_code(kSimStatusInvalidArgument);
  if (!total) return reply->set_code(kSimStatusFifoCountTooLarge);
  // The client sends only what fits; anything else is not its library's.
  if (*total > payloadBytes) return reply->set_code(kSimStatusInvalidArgument);
  const WaitEnd end{*session, nullptr, stopping_, &callerGone};
  CallRecord record(activity_, *session, hostReads ? "read FIFO" : "write FIFO");
  const CopyResult result = copyFifo(*session, hostReads, header.fifo(), header.type(), elementSize,
                                     payload, header.count(), header.timeout(), end);
  record.copied(header.fifo(), header.count(), result.code, result.timedOut);
  reply->set_code(result.code);
  reply->set_timed_out(result.timedOut);
  reply->set_remaining(result.remaining);
}

// Ends a session from the server's side. The caller's shared pointer keeps the object alive, so
// its id and target can still be read for the event after the close.
void TargetService::dropSession(const std::shared_ptr<HostedSession>& session,
                                const std::string& why) {
  log_.warning("closing session " + std::to_string(session->id()) + " of client " +
               clientLabel(session->client()) + ": " + why);
  session->stop();
  // The same values as a client's close without arguments: really close, attribute 0.
  sessions_.close(session, true, 0);
  activity_.sessionClosed(session->id());
  activity_.event(session->target(), "close",
                  "session " + std::to_string(session->id()) + " closed: " + why);
}

}  // namespace kavrel_server
