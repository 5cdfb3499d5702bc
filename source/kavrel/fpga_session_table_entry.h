// One slot of the session table: the open session's objects and the access
// control that lets many threads use the session while one thread at a time may
// take it for itself.
//
// Shared use costs one atomic increment and one flag test when no exclusive user
// is about. An exclusive user (close, download, adding resources) closes the gate
// to newcomers, gives up the entry's own reference in the use count and waits until
// the shared users already inside have left. The exclusive mutex is always taken
// before the state mutex.
#pragma once

#include <atomic>
#include <cstdint>

#include "oxapal/quarks/synchronization.h"
#include "source/kavrel/resource_list.h"
#include "source/kavrel/version_wrappers.h"
#include "trevodevenum/i_fpga_session.h"

namespace trevo {

// Entries sit in arrays, one per table block; each gets cache lines of its own so
// that threads working on different sessions never contend for a line.
inline constexpr size_t kCacheLineSize = 64;

class alignas(kCacheLineSize) FpgaSessionTableEntry {
 public:
  // Creates the mutexes and events; on failure destroys what was made and raises
  // kStatusOutOfMemory (a mutex) or kStatusSystemError (an event).
  FpgaSessionTableEntry();
  // Frees the resource list and the wrapper. A session object or traditional
  // session still held is neither closed nor released.
  ~FpgaSessionTableEntry();
  FpgaSessionTableEntry(const FpgaSessionTableEntry&) = delete;
  FpgaSessionTableEntry& operator=(const FpgaSessionTableEntry&) = delete;

  void enterShared() {
    for (;;) {
      oxapal::atomicIncrement(useCount_);
      if (closing_.load(std::memory_order_seq_cst) == 0) return;
      backOff();
    }
  }
  void leaveShared() {
    if (oxapal::atomicDecrement(useCount_) == 1) handBackLastUse();
  }
  void beginExclusive();
  void endExclusive();

  // 0 when the slot is free, else the low 12 bits of the owning handle.
  uint16_t tag() const { return tag_.load(std::memory_order_acquire); }
  void setTag(uint16_t tag) { tag_.store(tag, std::memory_order_release); }

  // The session object held by the entry, or none.
  IFpgaSession* session() const { return session_.load(std::memory_order_acquire); }
  // The wrapper, through which calls reach the session object; none while an open
  // is still building the session, or once it has been given up.
  FpgaSessionWrapper* wrapper() const { return wrapper_.load(std::memory_order_acquire); }

  // Takes the object, then a wrapper for its interface version (a wrapper held
  // before is destroyed). If the wrapper cannot be made the entry still holds
  // the object.
  void install(IFpgaSession* session);
  // Hands the object back to the caller; the entry holds none afterwards.
  IFpgaSession* takeSession();
  void destroyWrapper();

  ITraditionalSession* traditionalSession() const { return traditional_; }
  void setTraditionalSession(ITraditionalSession* t) { traditional_ = t; }

  ResourceList& resources() { return resources_; }
  const ResourceList& resources() const { return resources_; }

 private:
  void backOff();
  void handBackLastUse();
  void destroyPrimitives();

  // Hot fields first: a shared use touches only this line.
  std::atomic<int32_t> useCount_{1};
  std::atomic<int32_t> closing_{0};
  std::atomic<uint16_t> tag_{0};
  std::atomic<IFpgaSession*> session_{nullptr};
  std::atomic<FpgaSessionWrapper*> wrapper_{nullptr};

  oxapal::Mutex exclusive_;
  oxapal::Mutex state_;
  oxapal::ManualResetEvent drained_;
  oxapal::ManualResetEvent openGate_;
  ITraditionalSession* traditional_ = nullptr;
  ResourceList resources_;
};

// Shared use for the length of a scope.
class SharedUse {
 public:
  explicit SharedUse(FpgaSessionTableEntry& entry) : entry_(entry) {}
  ~SharedUse() { entry_.leaveShared(); }
  SharedUse(const SharedUse&) = delete;
  SharedUse& operator=(const SharedUse&) = delete;
  FpgaSessionTableEntry& entry() const { return entry_; }

 private:
  FpgaSessionTableEntry& entry_;
};

}  // namespace trevo
