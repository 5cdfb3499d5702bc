#include "kavrel/session_construction.h"

#include "errors/exception.h"

namespace trevo {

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

oxerr::Status withPlacementWarning(oxerr::Status status, bool beyondFirstBlock) {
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

FpgaSessionTable::Inserted NewEntry::place(FpgaSessionTable& table, uint32_t handle) {
  return table.insert(handle);
}

NewEntry::NewEntry(FpgaSessionTable& table, uint32_t handle)
    : NewEntry(place(table, handle), handle) {}

NewEntry::NewEntry(FpgaSessionTable::Inserted placed, uint32_t handle)
    : entry_(*placed.entry), handle_(handle), beyond_(placed.beyondFirstBlock) {
  // The tag is ours since insert: a call on the handle that got in first sees no
  // session and leaves, and this waits for it.
  entry_.beginExclusive();
}

NewEntry::~NewEntry() {
  if (!committed_) {
    try {
      giveUpSessionObjects(entry_, handle_, GiveUpBy::kRelease, 0);
    } catch (...) {
      // The open's own failure is what the caller hears about.
    }
    entry_.setTag(0);
  }
  entry_.endExclusive();
}

}  // namespace trevo
