// Fault injection and traces of a process whose sessions are on a target server:
// they act on the server's target, through its Admin service, since a process's
// own simulated target is not the one its remote sessions drive.
#include <string>
#include <vector>

#include "connection.h"
#include "failure_text.h"
#include "kavrel/kavrel.h"
#include "kavrel_remote/remote_status_codes.h"
#include "remote_entry.h"

namespace wire = kavrel::wire::v1;

namespace {

using kavrel_remote::Connection;

// The one server this process's sessions are on; nothing with *code 0 when it has
// none, or with *code set (and the sentence reported) when they are on several.
std::shared_ptr<Connection> theServer(int32_t* code) {
  std::vector<std::shared_ptr<Connection>> live = Connection::live();
  *code = 0;
  if (live.empty()) return nullptr;
  std::string where;
  for (const auto& c : live) {
    if (where.empty() || c->address() == where) {
      where = c->address();
      continue;
    }
    *code = kStatusNotSupported;
    kavrel_remote::reportFailureText("this process has sessions on more than one target server (" +
                                     where + ", " + c->address() +
                                     "): which one a fault or trace is meant for is not known");
    return nullptr;
  }
  return live.front();
}

int32_t rpcFailure(Connection& c, const grpc::Status& status) {
  kavrel_remote::reportFailureText("the target server at " + c.address() +
                                   " did not take the request: " + status.error_message());
  return c.failed(status);
}

// Runs ask on the one server, or tells the caller to act locally (*handled 0).
template <typename Ask>
int32_t onTheServer(int32_t* handled, Ask&& ask) {
  *handled = 0;
  try {
    int32_t refused = 0;
    std::shared_ptr<Connection> server = theServer(&refused);
    *handled = server != nullptr || refused != 0;
    return server ? ask(*server) : refused;
  } catch (...) {
    *handled = 1;
    return kRemoteStatusInternalError;
  }
}

}  // namespace

extern "C" KAVREL_REMOTE_API int32_t kavrelremote_fault(int32_t kind, const char* operation,
                                                        int32_t resource, int32_t code,
                                                        uint32_t times, uint32_t* fired,
                                                        int32_t* handled) {
  return onTheServer(handled, [&](Connection& server) {
    wire::FaultRequest request;
    request.set_kind(static_cast<wire::FaultRequest::Kind>(kind));
    if (operation != nullptr) request.set_operation(operation);
    request.set_resource(resource);
    request.set_code(code);
    request.set_times(times);
    grpc::ClientContext context;
    server.prepare(context, server.deadline());
    wire::FaultReply reply;
    const grpc::Status status =
        wire::Admin::NewStub(server.channel())->Fault(&context, request, &reply);
    if (!status.ok()) return rpcFailure(server, status);
    if (fired != nullptr) *fired = reply.fired();
    return reply.code();
  });
}

extern "C" KAVREL_REMOTE_API int32_t kavrelremote_trace(const char* file, int32_t* handled) {
  return onTheServer(handled, [&](Connection& server) {
    wire::TraceRequest request;
    if (file != nullptr) request.set_file(file);
    grpc::ClientContext context;
    server.prepare(context, server.deadline());
    wire::TraceReply reply;
    const grpc::Status status =
        wire::Admin::NewStub(server.channel())->Trace(&context, request, &reply);
    if (!status.ok()) return rpcFailure(server, status);
    if (reply.code() == kRemoteStatusServerNotAllowed)
      kavrel_remote::reportFailureText("the target server at " + server.address() +
                                       " takes no traces: it was started without --trace-dir");
    else if (reply.code() == kRemoteStatusInvalidArgument)
      kavrel_remote::reportFailureText(
          "a trace of a target server's target is a plain file name in its --trace-dir, not \"" +
          std::string(file != nullptr ? file : "") + "\"");
    return reply.code();
  });
}
