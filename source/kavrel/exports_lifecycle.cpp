// Session lifecycle: open (with the fallback through the server), close,
// download, run, abort, reset and the image's state.
#include "source/kavrel/entry_frame.h"
#include "source/kavrel/session_construction.h"

namespace trevo {
namespace {

// Creates, drives and ends sessions. Open makes up to two attempts, through the device enumerator
// and then, on a fallback code, through the server; an attempt builds its own handle and table
// entry and commits them as its last step. Close and download use the entry exclusively because
// both can end the session, while run, abort, reset and the state query share it. The handle that
// open stores is what the other calls use to find their session.
constexpr bool isFallbackCode(oxerr::Status s) {
  return s == kStatusOpenFallbackA || s == kStatusOpenFallbackB || s == kStatusOpenFallbackC;
}

// The route by which an attempt gets its session object. It also decides whether the traditional
// session is registered, which happens on the enumerator route only.
enum class OpenThrough { kDeviceEnumerator, kServer };

// The caller's arguments, shared by both attempts, plus one result. An attempt overwrites
// beyondFirstBlock once it has a table entry, so a second attempt that fails earlier leaves the
// first one's value.
struct OpenRequest {
  const char* bitfile;
  const char* signature;
  const char* resource;
  uint32_t attribute;
  KavrelSession* session;
  bool beyondFirstBlock;
};

// Registers the object's traditional session with the server, when it has one.
void registerTraditionalSession(FpgaSessionTableEntry& entry, IFpgaSession& object,
                                uint32_t handle) {
  CallStatus status = oxerr::makeShortStatus();
  ITraditionalSession* traditional = object.getTraditionalSession(0, &status);
  if (oxerr::isError(status.code)) {
    // An object may come back even with an error code; it is released here because no entry has
    // been given it yet.
    if (traditional != nullptr) traditional->release();
    if (status.code == kStatusNotSupported) return;  // the session has none
    oxerr::raise(status.code);
  }
  if (traditional == nullptr) return;
  // The entry receives the object before the server call, so a failed registration raises with the
  // object already held by the entry and not by a local pointer.
  entry.setTraditionalSession(traditional);
  const int32_t registered = TrevoSrv_populate_traditionalSession(handle, traditional);
  if (registered < 0) oxerr::raise(registered);
}

IFpgaSession* obtainSessionObject(OpenThrough through, const char* resource, uint32_t handle) {
  IFpgaSession* object = nullptr;
  const int32_t result = through == OpenThrough::kDeviceEnumerator
                             ? trevodevenum_getFpgaSession(resource, 1, &object)
                             : TrevoSrv_open_IFpgaSession(resource, handle, &object);
  // Only negative results are errors; zero and positive values pass. The null check after it lets
  // callers use the returned object without testing it.
  if (result < 0) oxerr::raise(result);
  if (object == nullptr) oxerr::raise(kStatusInternalError);
  return object;
}

oxerr::Status openAttempt(OpenThrough through, OpenRequest& request) {
  return runProtected([&](CallStatus&) {
    passInitGateChecked();
    const uint32_t handle = sessionService().getSessionHandle();
    *request.session = handle;
    HandleGuard handleGuard(handle);
    NewEntry created(*sessionTable(), handleGuard);
    request.beyondFirstBlock = created.beyondFirstBlock();
    FpgaSessionTableEntry& entry = created.entry();

    IFpgaSession* object = obtainSessionObject(through, request.resource, handle);
    entry.install(object);
    if (through == OpenThrough::kDeviceEnumerator) {
      registerTraditionalSession(entry, *object, handle);
    }
    checkedCall([&](CallStatus* s) {
      object->open(request.bitfile, request.signature, request.attribute, s);
    });
    // Must stay last: a raise in any step above leaves the block with the entry uncommitted.
    created.commit();
  });
}

}  // namespace
}  // namespace trevo

using namespace trevo;

KAVREL_EXPORT KavrelStatus KavrelDll_Open(const char* bitfile, const char* signature,
                                          const char* resource, uint32_t attribute,
                                          KavrelSession* session) {
  if (session == nullptr) return kStatusInvalidParameter;
  *session = 0;
  // The session output is already zero at this point, so a refused call still leaves a defined
  // handle. A null signature is not refused and is passed on to the object's open.
  if (bitfile == nullptr || resource == nullptr) return kStatusInvalidParameter;

  OpenRequest request{bitfile, signature, resource, attribute, session, false};
  oxerr::Status status = openAttempt(OpenThrough::kDeviceEnumerator, request);
  if (isFallbackCode(status)) {
    // The enumerator cannot serve this resource: the server may open it directly.
    // Its result is reported unless it is a fallback code itself, except that a
    // resource the enumerator names as the server's always reports the server.
    const oxerr::Status first = status;
    const oxerr::Status second = openAttempt(OpenThrough::kServer, request);
    // For example, A then success reports success, A then B keeps A, and C then B reports B.
    if (first == kStatusOpenFallbackC || !isFallbackCode(second)) status = second;
  }
  // Tests for an error and not for any nonzero code, so an open that ends with a warning keeps its
  // handle.
  if (oxerr::isError(status)) *session = 0;
  return withTableGrownWarning(status, request.beyondFirstBlock);
}

KAVREL_EXPORT KavrelStatus KavrelDll_Close(KavrelSession session, uint32_t attribute) {
  FpgaSessionTable* table = sessionTable();
  if (table == nullptr) return kStatusInvalidSession;
  return runProtected([&](CallStatus& status) {
    ExclusiveUse<FpgaSessionTable, FpgaSessionTableEntry> use(*table, session);
    FpgaSessionTableEntry& entry = use.entry();
    // A session still being built by its open, or already given up, is not ours.
    if (entry.wrapper() == nullptr) oxerr::raise(kStatusInvalidSession);
    // The running status is passed in for endSession to report through; download passes null there
    // and raises its own code instead.
    endSession(entry, session, GiveUpBy::kClose, attribute, &status);
  });
}

KAVREL_EXPORT KavrelStatus KavrelDll_Download(KavrelSession session) {
  return exclusiveCall(session, [&](SessionCall& call) {
    bool lost = false;
    CallStatus status = oxerr::makeShortStatus();
    // Called without checkedCall because the lost flag has to be examined before an error is
    // raised.
    call.session.download(&lost, &status);
    if (lost && oxerr::isError(status.code)) {
      // The service lost the session: the handle dies with it.
      endSession(call.entry, session, GiveUpBy::kRelease, 0, nullptr);
    }
    if (oxerr::isError(status.code)) oxerr::raise(status.code);
  });
}

KAVREL_EXPORT KavrelStatus KavrelDll_Run(KavrelSession session, uint32_t attribute) {
  return sharedCall(session, [&](SessionCall& call) {
    bool alreadyRunning = false;
    checkedCall([&](CallStatus* s) { call.session.run(attribute, &alreadyRunning, s); });
    // A run on an image that is already running still passes; the flag only merges a warning into
    // the result.
    if (alreadyRunning) call.merge(kStatusRunWarning);
  });
}

KAVREL_EXPORT KavrelStatus KavrelDll_Abort(KavrelSession session) {
  return sharedCall(session, [&](SessionCall& call) {
    checkedCall([&](CallStatus* s) { call.session.abort(s); });
  });
}

KAVREL_EXPORT KavrelStatus KavrelDll_Reset(KavrelSession session) {
  return sharedCall(session, [&](SessionCall& call) {
    checkedCall([&](CallStatus* s) { call.session.reset(s); });
  });
}

KAVREL_EXPORT KavrelStatus KavrelDll_GetFpgaViState(KavrelSession session, uint32_t* state) {
  if (state == nullptr) return kStatusInvalidParameter;
  return sharedCall(session, [&](SessionCall& call) { *state = call.wrapper.getFpgaViState(); });
}
