// Building a new session in the table, and giving up an open session's objects.
#pragma once

#include <cstdint>

#include "kavrel/dispatch_globals.h"

namespace trevo {

enum class GiveUpBy {
  kClose,    // the session object is closed (a checked call)
  kRelease,  // the session object is released (rollback, invalidation)
};

// Gives the entry's resources back, unregisters and releases its traditional
// session, destroys the wrapper, and closes or releases the session object.
// Runs under exclusive use of the entry.
void giveUpSessionObjects(FpgaSessionTableEntry& entry, uint32_t handle, GiveUpBy how,
                          uint32_t attribute);

// The status of an open that placed its session: a session beyond the table's
// first block is reported by a warning, unless the open failed.
oxerr::Status withPlacementWarning(oxerr::Status status, bool beyondFirstBlock);

// A handle from the session-handle service, given back when the open that took
// it fails.
class HandleGuard {
 public:
  explicit HandleGuard(uint32_t handle) : handle_(handle) {}
  ~HandleGuard();
  HandleGuard(const HandleGuard&) = delete;
  HandleGuard& operator=(const HandleGuard&) = delete;
  void disarm() { armed_ = false; }

 private:
  uint32_t handle_;
  bool armed_ = true;
};

// A new entry in the handle's slot, held exclusively while the session is built,
// so that no call on a guessed handle runs on a half-built session and no close
// tears one down. If the open fails, the session's objects are given up by
// release and the slot is freed.
class NewEntry {
 public:
  NewEntry(FpgaSessionTable& table, uint32_t handle);
  ~NewEntry();
  NewEntry(const NewEntry&) = delete;
  NewEntry& operator=(const NewEntry&) = delete;

  FpgaSessionTableEntry& entry() const { return entry_; }
  bool beyondFirstBlock() const { return beyond_; }
  // The session is complete; it is published when the scope ends.
  void commit() { committed_ = true; }

 private:
  static FpgaSessionTable::Inserted place(FpgaSessionTable& table, uint32_t handle);
  NewEntry(FpgaSessionTable::Inserted placed, uint32_t handle);

  FpgaSessionTableEntry& entry_;
  uint32_t handle_;
  bool beyond_;
  bool committed_ = false;
};

}  // namespace trevo
