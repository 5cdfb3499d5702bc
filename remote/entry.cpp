// The entry points of libkavrel_remote.so: the router's remote provider loads it
// when a resource name is routed to a target in a target server.
#include <cstring>

#include <google/protobuf/util/json_util.h>

#include "failure_text.h"
#include "kavrel/kavrel.h"
#include "kavrel_remote/remote_status_codes.h"
#include "remote_entry.h"
#include "remote_session.h"

namespace wire = kavrel::wire::v1;

namespace {

// The server's form of a name ("server:sim0"), which only an FPGA server opens.
constexpr char kServerFormPrefix[] = "server:";

}  // namespace

// Parses the name, finds or makes the shared connection, sends one OpenSession call and wraps the
// reply in a RemoteSession. *session is written only on the way to the last return, so a caller
// that gets an error finds it unchanged. The catch clauses turn exceptions into status codes,
// since none may cross the C boundary.
extern "C" KAVREL_REMOTE_API int32_t kavrelremote_openSession(
    const char* resource, int32_t throughServer, kavrel_remote::TraditionalFactory traditional,
    trevo::IFpgaSession** session) {
  using namespace kavrel_remote;
  if (resource == nullptr || session == nullptr) return kRemoteStatusInvalidArgument;
  try {
    std::string why;
    const std::optional<RemoteName> name = parseRemoteName(resource, &why);
    if (!name) {
      reportFailureText(why);
      return kRemoteStatusBadName;
    }
    // The server's form of the name is for the FPGA server to open, as locally.
    const bool serverForm = name->target.rfind(kServerFormPrefix, 0) == 0;
    // The prefix counts only at the very start of the target. "server:sim0" asked with
    // throughServer 0 returns here, before any connection is tried; with throughServer set it goes
    // on to the server with its prefix intact.
    if (serverForm && !throughServer) return kStatusOpenFallbackC;
    int32_t code = 0;
    std::shared_ptr<Connection> connection = Connection::getOrReport(*name, &code);
    if (!connection) return code;
    grpc::ClientContext context;
    connection->prepare(context, connection->deadline());
    wire::OpenSessionRequest request;
    request.set_target(name->target);
    request.set_through_server(throughServer != 0);
    wire::Reply reply;
    const grpc::Status rpc = connection->target().OpenSession(&context, request, &reply);
    // Two layers can fail: here the call itself, where failed() also marks the connection broken
    // if the server is lost, and below the open on the server, which arrives as a code inside a
    // good reply.
    if (!rpc.ok()) return connection->failed(rpc);
    // Only negative codes are failures. A positive one is a warning: the session is still made,
    // and the code is returned beside it.
    if (reply.code() < 0) {
      reportFailureText(reply.failure());
      return reply.code();
    }
    auto* made = new RemoteSession(connection, reply.session(), reply.interface_version(),
                                   name->target, throughServer ? nullptr : traditional);
    // The slot is set before the caller sees the session, so no call can start while its transport
    // is still being chosen. Without a slot the session stays on gRPC.
    made->useSlot(connection->slotFor(reply.session()));
    *session = made;
    return reply.code();
  } catch (const std::bad_alloc&) {
    return kRemoteStatusOutOfMemory;
  } catch (...) {
    return kRemoteStatusInternalError;
  }
}

namespace {

// The connection to the server at address (a resource name without its NAME), or
// nothing with *code set and the reason given to the failure sink.
std::shared_ptr<kavrel_remote::Connection> serverAt(const char* address, int32_t* code) {
  using namespace kavrel_remote;
  std::string why;
  const std::optional<RemoteName> name = parseRemoteName(std::string(address) + "/any", &why);
  if (!name) {
    reportFailureText(why);
    *code = kRemoteStatusBadName;
    return nullptr;
  }
  return Connection::getOrReport(*name, code);
}

}  // namespace

extern "C" KAVREL_REMOTE_API uint32_t kavrelremote_protocolVersion(void) {
  return kavrel_wire::kProtocolVersion;
}

extern "C" KAVREL_REMOTE_API int32_t kavrelremote_listTargets(const char* address, char* json,
                                                              size_t capacity, size_t* length) {
  using namespace kavrel_remote;
  // A NULL json is accepted with capacity 0, which lets a caller ask for the length first and come
  // back with a large enough buffer.
  if (address == nullptr || length == nullptr || (json == nullptr && capacity != 0))
    return kRemoteStatusInvalidArgument;
  try {
    int32_t code = 0;
    std::shared_ptr<Connection> connection = serverAt(address, &code);
    if (!connection) return code;
    grpc::ClientContext context;
    connection->prepare(context, connection->deadline());
    wire::ListTargetsReply reply;
    auto admin = wire::Admin::NewStub(connection->channel());
    const grpc::Status rpc = admin->ListTargets(&context, wire::ListTargetsRequest(), &reply);
    if (!rpc.ok()) return connection->failed(rpc);
    std::string text;
    google::protobuf::util::JsonPrintOptions options;
    // Proto3 JSON drops fields that hold their default value. With this option an openHandles of 0
    // is still printed, so readers can rely on the key.
    options.always_print_primitive_fields = true;
    if (!google::protobuf::util::MessageToJsonString(reply, &text, options).ok())
      return kRemoteStatusInternalError;
    *length = text.size();
    // The length leaves out the terminating NUL, but the buffer must hold it. A text of 120 bytes
    // needs a capacity of 121; with 120 the caller gets kStatusBufferTooSmall, 120 in *length and
    // an untouched json.
    if (text.size() + 1 > capacity) return kStatusBufferTooSmall;
    std::memcpy(json, text.c_str(), text.size() + 1);
    return 0;
  } catch (const std::bad_alloc&) {
    return kRemoteStatusOutOfMemory;
  } catch (...) {
    return kRemoteStatusInternalError;
  }
}

extern "C" KAVREL_REMOTE_API int32_t kavrelremote_clock(const char* address, const char* target,
                                                        uint32_t action, uint64_t nanoseconds,
                                                        uint32_t* isVirtual, uint64_t* now,
                                                        uint32_t* idle) {
  using namespace kavrel_remote;
  // The action is unsigned, so this one upper bound keeps the cast to the enumeration below within
  // the known actions.
  if (address == nullptr || target == nullptr || action > wire::ClockRequest::RUN_UNTIL_IDLE)
    return kRemoteStatusInvalidArgument;
  try {
    int32_t code = 0;
    std::shared_ptr<Connection> connection = serverAt(address, &code);
    if (!connection) return code;
    grpc::ClientContext context;
    const bool moves = action >= wire::ClockRequest::ADVANCE;
    // Zero means no deadline. Moving a clock may take as long as the target needs, so only reading
    // and choosing, the actions below ADVANCE, are held to the connection's deadline.
    connection->prepare(context, moves ? std::chrono::milliseconds(0) : connection->deadline());
    wire::ClockRequest request;
    request.set_target(target);
    request.set_action(static_cast<wire::ClockRequest::Action>(action));
    request.set_nanoseconds(nanoseconds);
    // isVirtual goes both ways: its value on entry travels with the request, and the reply
    // overwrites it below. It must therefore be initialised even when the caller only reads the
    // clock.
    request.set_is_virtual(isVirtual != nullptr && *isVirtual != 0);
    wire::ClockReply reply;
    auto admin = wire::Admin::NewStub(connection->channel());
    const grpc::Status rpc = admin->Clock(&context, request, &reply);
    if (!rpc.ok()) return connection->failed(rpc);
    // A refusal by the server does not return early: the clock state in the reply is still copied
    // out, and then the negative code is returned. A failed call, above, leaves the outputs as
    // they were.
    if (reply.code() < 0) reportFailureText(reply.failure());
    if (isVirtual) *isVirtual = reply.is_virtual() ? 1 : 0;
    if (now) *now = reply.now();
    if (idle) *idle = reply.idle() ? 1 : 0;
    return reply.code();
  } catch (const std::bad_alloc&) {
    return kRemoteStatusOutOfMemory;
  } catch (...) {
    return kRemoteStatusInternalError;
  }
}
