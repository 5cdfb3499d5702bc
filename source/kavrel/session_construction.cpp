#include "kavrel/session_construction.h"

#include "errors/exception.h"
#include "kavrel/handler_ladder.h"

namespace trevo {
namespace {

void giveUpSessionObjects(FpgaSessionTableEntry& entry, uint32_t handle, GiveUpBy how,
                          uint32_t attribute) {
  entry.resources().release(resourceRegistry());
  if (ITraditionalSession* traditional = entry.traditionalSession()) {
    TrevoSrv_unpopulate_traditionalSession(handle);  // its result tells nothing useful
    entry.setTraditionalSession(nullptr);
    traditional->release();
  }
  entry.destroyWrapper();
  IFpgaSession* session = entry.takeSession();
  if (session == nullptr) return;
  if (how == GiveUpBy::kClose) {
    oxerr::checkedCall([&](CallStatus* s) { session->close(attribute, s); });
  } else {
    session->release();
  }
}

}  // namespace

void freeSlot(FpgaSessionTableEntry& entry, uint32_t handle, GiveUpBy how, uint32_t attribute,
              oxerr::CallStatus* status) {
  try {
    giveUpSessionObjects(entry, handle, how, attribute);
  } catch (...) {
    if (status != nullptr) mergeCaughtException(*status);
  }
  entry.setTag(0);
}

void endSession(FpgaSessionTableEntry& entry, uint32_t handle, GiveUpBy how, uint32_t attribute,
                oxerr::CallStatus* status) {
  freeSlot(entry, handle, how, attribute, status);
  sessionService().releaseSessionHandle(handle);
}

oxerr::Status withTableGrownWarning(oxerr::Status status, bool beyondFirstBlock) {
  if (!beyondFirstBlock || oxerr::isError(status)) return status;
  CallStatus running{oxerr::kShortStatusSize, status};
  OXERR_MERGE(running, kStatusSessionTableGrown);
  return running.code;
}

HandleGuard::~HandleGuard() {
  if (!armed_) return;
  try {
    sessionService().releaseSessionHandle(handle_);
  } catch (...) {
    // A handle that cannot be given back is not the caller's failure.
  }
}

NewEntry::NewEntry(FpgaSessionTable& table, HandleGuard& handle)
    : NewEntry(table.insert(handle.handle()), handle) {}

NewEntry::NewEntry(FpgaSessionTable::Inserted placed, HandleGuard& handle)
    : entry_(*placed.entry), handle_(handle), beyond_(placed.beyondFirstBlock) {
  // The tag is ours since insert: a call on the handle that got in first sees no
  // session and leaves, and this waits for it.
  entry_.beginExclusive();
}

void NewEntry::commit() {
  committed_ = true;
  handle_.disarm();
}

NewEntry::~NewEntry() {
  // A failed open frees the slot and ends its exclusive use before the handle
  // guard gives the handle back: however long the service takes over that, a
  // call on the handle already sees a free slot instead of waiting for it.
  if (!committed_) freeSlot(entry_, handle_.handle(), GiveUpBy::kRelease, 0, nullptr);
  entry_.endExclusive();
}

}  // namespace trevo
