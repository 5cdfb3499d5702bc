// Building a new session in the table, and giving up an open session's objects.
#pragma once

#include <cstdint>

#include "source/kavrel/dispatch_globals.h"

namespace trevo {

enum class GiveUpBy {
  kClose,    // the session object is closed (a checked call)
  kRelease,  // the session object is released (rollback, invalidation)
};

// Ends the handle's session, under exclusive use of its entry: gives the entry's
// resources back, unregisters and releases its traditional session, destroys the
// wrapper, closes or releases the session object, then frees the slot and gives
// the handle back to the session-handle service. The slot and the handle are
// freed even when giving up the objects failed; that failure is merged into
// status, or dropped when there is none. A handle that cannot be given back
// raises.
void endSession(FpgaSessionTableEntry& entry, uint32_t handle, GiveUpBy how, uint32_t attribute,
                oxerr::CallStatus* status);

// The status of an open that placed its session: a session beyond the table's
// first block is reported by a warning, unless the open failed.
oxerr::Status withTableGrownWarning(oxerr::Status status, bool beyondFirstBlock);

// A handle from the session-handle service, given back when the open that took
// it fails.
class HandleGuard {
 public:
  explicit HandleGuard(uint32_t handle) : handle_(handle) {}
  ~HandleGuard();
  HandleGuard(const HandleGuard&) = delete;
  HandleGuard& operator=(const HandleGuard&) = delete;
  uint32_t handle() const { return handle_; }
  void disarm() { armed_ = false; }

 private:
  uint32_t handle_;
  bool armed_ = true;
};

// A new entry in the handle's slot, held exclusively while the session is built,
// so that no call on a guessed handle runs on a half-built session and no close
// tears one down. Once placed, the entry takes the handle over from its guard: if
// the open fails, the session is ended by release (objects, slot and handle).
class NewEntry {
 public:
  NewEntry(FpgaSessionTable& table, HandleGuard& handle);
  ~NewEntry();
  NewEntry(const NewEntry&) = delete;
  NewEntry& operator=(const NewEntry&) = delete;

  FpgaSessionTableEntry& entry() const { return entry_; }
  bool beyondFirstBlock() const { return beyond_; }
  // The session is complete; it is published when the scope ends.
  void commit() { committed_ = true; }

 private:
  NewEntry(FpgaSessionTable::Inserted placed, uint32_t handle);

  FpgaSessionTableEntry& entry_;
  uint32_t handle_;
  bool beyond_;
  bool committed_ = false;
};

}  // namespace trevo
