/*
 * Answers the administrative calls: it lists targets, injects faults, starts and stops traces and
 * drives a target's clock. Each handler first asks admission and returns a refusal as it is; after
 * that the gRPC status is OK and trouble travels as a code in the reply. The simulated target's
 * functions are looked up by name, and where one is absent the handler falls back, for instance to
 * kStatusNotSupported, instead of failing the call.
 */
#include "admin_service.h"

#include <map>
#include <set>

#include "kavrel/kavrel.h"
#include "kavrel_remote/remote_status_codes.h"
#include "kavrel_sim/kavrel_sim.h"
#include "sim_functions.h"
#include "target_service.h"

namespace kavrel_server {
namespace wire = kavrel::wire::v1;

namespace {

// Holds a client's trace name to a single path component: "run.trace" passes, while "", "a/b", "."
// and ".." do not. Joined to the trace folder, such a name cannot step out of it.
bool plainFileName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

}  // namespace

// Everything but traceFolder is kept by reference, so admission, targets, sessions and log must
// outlive the service.
AdminService::AdminService(const Admission& admission, const TargetFilter& targets,
                           HostedSessions& sessions, std::string traceFolder, const Log& log)
    : admission_(admission),
      targets_(targets),
      sessions_(sessions),
      traceFolder_(std::move(traceFolder)),
      log_(log) {}

// Gathers the targets in a map by name, so that several sessions of one target share an entry and
// the reply comes out in name order. Hosted sessions go in first, since the second pass adds only
// loaded targets that no session holds.
grpc::Status AdminService::ListTargets(grpc::ServerContext* context,
                                       const wire::ListTargetsRequest*,
                                       wire::ListTargetsReply* reply) {
  std::string client;
  const grpc::Status admitted = admission_.admit(*context, &client);
  if (!admitted.ok()) return admitted;
  std::map<std::string, wire::TargetInfo> targets;
  for (const auto& session : sessions_.all()) {
    wire::TargetInfo& t = targets[session->target()];
    t.set_name(session->target());
    wire::SessionInfo* s = t.add_sessions();
    s->set_session(session->id());
    // The label goes out in place of the id, because the id is what a client's calls carry to say
    // who they are.
    s->set_client(clientLabel(session->client()));
    s->set_handle(session->handle());
    s->set_path(session->sharedMemory() ? "shared memory" : "gRPC");
    // One answer per target is enough: the first session that yields an image name settles image
    // and state, and later sessions are only listed. If it yields none, the next session of the
    // target is asked.
    if (!t.image().empty()) continue;
    // A session that grants no use stays in the list; only the questions to its target are
    // skipped.
    SessionUse use(session);
    if (!use) continue;
    oxerr::CallStatus status = oxerr::makeShortStatus();
    const char* image = nullptr;
    // The function takes plain integers, so the address of image travels as one. The pointer is
    // read only after a non-negative code and a null test.
    session->object().clientFunctionCall(kSimClientImageName, reinterpret_cast<uintptr_t>(&image),
                                         0, 0, 0, 0, &status);
    if (status.code >= 0 && image != nullptr) t.set_image(image);
    // -1 stands for a state that is not known: the session's version is below 2, or the query
    // failed.
    t.set_state(-1);
    if (session->version() >= 2) {
      // A fresh status keeps an error of the image query from being taken for one of the state
      // query.
      status = oxerr::makeShortStatus();
      const uint32_t state =
          static_cast<trevo::IFpgaSession2&>(session->object()).getFpgaViState(&status);
      if (status.code >= 0) t.set_state(static_cast<int32_t>(state));
    }
  }
  // Targets without a session that keep their image (closed with
  // kSimCloseKeepImage) are the server's too; the simulated target knows them.
  using ListTargets = int32_t (*)(KavrelSimTargetVisitor, void*);
  if (auto list = simFunction<ListTargets>("kavrelsim_listTargets")) {
    std::set<std::string> held;
    // Held names are stored bare because the visitor below compares them with the simulated
    // target's own names.
    for (const auto& [name, info] : targets) held.insert(bareTargetName(name));
    // The callback is a plain function pointer, so its lambda can capture nothing; what it needs
    // goes through the void* argument. Both pointers refer to locals, which is enough because the
    // visit is used during this call.
    struct Visit {
      std::map<std::string, wire::TargetInfo>* targets;
      const std::set<std::string>* held;
    } visit{&targets, &held};
    list(
        [](const KavrelSimTargetInfo* t, void* context) {
          auto* v = static_cast<Visit*>(context);
          if (!t->exists || !t->loaded || v->held->count(t->name)) return;
          wire::TargetInfo& info = (*v->targets)[t->name];
          info.set_name(t->name);
          info.set_image(t->image);
          info.set_state(static_cast<int32_t>(t->state));
        },
        &visit);
  }
  for (auto& [name, info] : targets) *reply->add_targets() = info;
  using HandleCount = uint32_t (*)();
  auto handles = simFunction<HandleCount>("kavrelsim_openHandleCount");
  // -1 tells "cannot be counted" apart from a true count of 0.
  reply->set_open_handles(handles ? static_cast<int64_t>(handles()) : -1);
  return grpc::Status::OK;
}

grpc::Status AdminService::Fault(grpc::ServerContext* context, const wire::FaultRequest* request,
                                 wire::FaultReply* reply) {
  std::string client;
  const grpc::Status admitted = admission_.admit(*context, &client);
  if (!admitted.ok()) return admitted;
  using Inject = int32_t (*)(const char*, int32_t, int32_t, uint32_t);
  using InjectTimeout = int32_t (*)(const char*, int32_t, uint32_t);
  using InjectLost = int32_t (*)(int32_t);
  using Clear = void (*)();
  using Fired = uint32_t (*)();
  auto fired = simFunction<Fired>("kavrelsim_faultsFired");
  // Stays in force when the function for the requested kind is absent, so the cases below need no
  // else branch.
  int32_t code = kStatusNotSupported;
  switch (request->kind()) {
    case wire::FaultRequest::FAIL:
      if (auto f = simFunction<Inject>("kavrelsim_injectFault"))
        code =
            f(request->operation().c_str(), request->resource(), request->code(), request->times());
      break;
    case wire::FaultRequest::TIMEOUT:
      if (auto f = simFunction<InjectTimeout>("kavrelsim_injectTimeout"))
        code = f(request->operation().c_str(), request->resource(), request->times());
      break;
    case wire::FaultRequest::SESSION_LOST:
      if (auto f = simFunction<InjectLost>("kavrelsim_injectSessionLost"))
        code = f(request->code());
      break;
    case wire::FaultRequest::CLEAR:
      if (auto f = simFunction<Clear>("kavrelsim_clearFaults")) {
        f();
        code = 0;
      }
      break;
    case wire::FaultRequest::FIRED:
      // Changes nothing: the code only says whether a count can be given, and the count itself is
      // filled in below.
      code = fired ? 0 : kStatusNotSupported;
      break;
    default:
      code = kSimStatusInvalidArgument;
  }
  log_.info("fault request " + std::to_string(request->kind()) + " for \"" + request->operation() +
            "\": " + std::to_string(code));
  reply->set_code(code);
  // Read after the switch, so the count reflects the state the request left behind, a CLEAR
  // included.
  if (fired) reply->set_fired(fired());
  return grpc::Status::OK;
}

grpc::Status AdminService::Trace(grpc::ServerContext* context, const wire::TraceRequest* request,
                                 wire::TraceReply* reply) {
  std::string client;
  const grpc::Status admitted = admission_.admit(*context, &client);
  if (!admitted.ok()) return admitted;
  using Start = int32_t (*)(const char*);
  using Stop = int32_t (*)();
  // An empty file name means stop. It is handled before the trace folder is looked at, so stopping
  // does not depend on having one.
  if (request->file().empty()) {
    auto stop = simFunction<Stop>("kavrelsim_stopTrace");
    reply->set_code(stop ? stop() : kStatusNotSupported);
    return grpc::Status::OK;
  }
  // A client names a file, never a place: traces go to the server's trace folder.
  if (traceFolder_.empty()) {
    reply->set_code(kRemoteStatusServerNotAllowed);
    return grpc::Status::OK;
  }
  if (!plainFileName(request->file())) {
    reply->set_code(kRemoteStatusInvalidArgument);
    return grpc::Status::OK;
  }
  auto start = simFunction<Start>("kavrelsim_startTrace");
  reply->set_code(start ? start((traceFolder_ + "/" + request->file()).c_str())
                        : kStatusNotSupported);
  return grpc::Status::OK;
}

grpc::Status AdminService::Clock(grpc::ServerContext* context, const wire::ClockRequest* request,
                                 wire::ClockReply* reply) {
  std::string client;
  const grpc::Status admitted = admission_.admit(*context, &client);
  if (!admitted.ok()) return admitted;
  const std::string& target = request->target();
  if (!targets_.allows(target)) {
    reply->set_code(kRemoteStatusServerNotAllowed);
    reply->set_failure("the server does not serve a target named \"" + target + "\"");
    return grpc::Status::OK;
  }
  // Checked before the switch, so that the functions below can be called without a test of each
  // pointer.
  const SimClockFunctions& f = simClockFunctions();
  if (!f.available()) {
    reply->set_code(kStatusNotSupported);
    reply->set_failure("the server's targets have no clock of the simulated target's");
    return grpc::Status::OK;
  }
  const char* name = target.c_str();
  int32_t code = 0;
  switch (request->action()) {
    // READ needs no step of its own, since mode and time are read after the switch for every
    // action that succeeded.
    case wire::ClockRequest::READ:
      break;
    case wire::ClockRequest::CHOOSE:
      code = f.set(name, request->is_virtual() ? kSimClockVirtual : kSimClockWall);
      break;
    case wire::ClockRequest::ADVANCE:
      code = f.advance(name, request->nanoseconds());
      break;
    case wire::ClockRequest::RUN_UNTIL:
      code = f.runUntil(name, request->nanoseconds());
      break;
    case wire::ClockRequest::RUN_UNTIL_IDLE: {
      uint32_t idle = 0;
      code = f.runUntilIdle(name, request->nanoseconds(), &idle);
      // idle starts at 0, so a run that does not report the target idle is answered with false.
      reply->set_idle(idle != 0);
      break;
    }
    default:
      code = kSimStatusInvalidArgument;
  }
  uint32_t mode = 0;
  uint64_t now = 0;
  // Each step runs only if the one before succeeded. When ADVANCE fails, for example, neither get
  // nor now is called, and the reply carries the failing code with now at 0.
  if (code >= 0) code = f.get(name, &mode);
  if (code >= 0) code = f.now(name, &now);
  // The sentence is fetched before any further call to the target, while it still belongs to the
  // failure.
  if (code < 0) reply->set_failure(targetSentence());
  reply->set_code(code);
  reply->set_is_virtual(mode == kSimClockVirtual);
  reply->set_now(now);
  log_.info("clock request " + std::to_string(request->action()) + " of client " + client +
            " for " + target + ": " + std::to_string(code));
  return grpc::Status::OK;
}

}  // namespace kavrel_server
