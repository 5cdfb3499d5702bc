// Building a new session in the table, and giving up an open session's objects.
#pragma once

#include <cstdint>

#include "kavrel/dispatch_globals.h"

namespace trevo {

enum class GiveUpBy {
  kClose,    // the session object is closed (a checked call)
  kRelease,  // the session object is released (rollback, invalidation)
};

// Frees the handle's slot, under exclusive use of its entry: gives the entry's
// resources back, unregisters and releases its traditional session, destroys the
// wrapper, closes or releases the session object, then clears the tag. The slot is
// freed even when giving up the objects failed; that failure is merged into
// status, or dropped when there is none.
void freeSlot(FpgaSessionTableEntry& entry, uint32_t handle, GiveUpBy how, uint32_t attribute,
              oxerr::CallStatus* status);

// freeSlot, then gives the handle back to the session-handle service while the
// entry is still held (close, invalidation). A handle that cannot be given back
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
// tears one down. If the open fails, the entry's objects are released and its
// slot freed when it goes out of scope, and then the handle's guard, declared
// before it, gives the handle back. A commit disarms both.
class NewEntry {
 public:
  NewEntry(FpgaSessionTable& table, HandleGuard& handle);
  ~NewEntry();
  NewEntry(const NewEntry&) = delete;
  NewEntry& operator=(const NewEntry&) = delete;

  FpgaSessionTableEntry& entry() const { return entry_; }
  bool beyondFirstBlock() const { return beyond_; }
  // The session is complete; it is published when the scope ends.
  void commit();

 private:
  NewEntry(FpgaSessionTable::Inserted placed, HandleGuard& handle);

  FpgaSessionTableEntry& entry_;
  HandleGuard& handle_;
  bool beyond_;
  bool committed_ = false;
};

}  // namespace trevo
