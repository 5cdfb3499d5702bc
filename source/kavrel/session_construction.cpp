#include "source/kavrel/session_construction.h"

#include "errors/exception.h"
#include "source/kavrel/handler_ladder.h"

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

void endSession(FpgaSessionTableEntry& entry, uint32_t handle, GiveUpBy how, uint32_t attribute,
                oxerr::CallStatus* status) {
  try {
    giveUpSessionObjects(entry, handle, how, attribute);
  } catch (...) {
    if (status != nullptr) mergeCaughtException(*status);
  }
  entry.setTag(0);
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
    : NewEntry(table.insert(handle.handle()), handle.handle()) {
  handle.disarm();
}

NewEntry::NewEntry(FpgaSessionTable::Inserted placed, uint32_t handle)
    : entry_(*placed.entry), handle_(handle), beyond_(placed.beyondFirstBlock) {
  // The tag is ours since insert: a call on the handle that got in first sees no
  // session and leaves, and this waits for it.
  entry_.beginExclusive();
}

NewEntry::~NewEntry() {
  if (!committed_) {
    try {
      endSession(entry_, handle_, GiveUpBy::kRelease, 0, nullptr);
    } catch (...) {
      // The open's own failure is what the caller hears about.
    }
  }
  entry_.endExclusive();
}

}  // namespace trevo
