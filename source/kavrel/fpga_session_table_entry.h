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

#include "kavrel/resource_list.h"
#include "kavrel/version_wrappers.h"
#include "oxapal/quarks/synchronization.h"
#include "trevodevenum/i_fpga_session.h"

namespace trevo {

// Entries sit in arrays, one per table block; each gets cache lines of its own so
// that threads working on different sessions never contend for a line.
inline constexpr size_t kCacheLineSize = 64;

// The closing flag and the slot's tag share one word, the gate: the tag in bits
// 0-11 with a present bit beside it, so that a free slot (0) never equals what a
// handle asks for, and the closing flag above them. A shared use that finds the
// gate equal to what its handle asks for has thereby tested in one comparison
// that no exclusive user is about, that the handle's tag is not 0 and that the
// slot is the handle's.
inline constexpr uint32_t kTagMask = 0x0FFF;
inline constexpr uint32_t kTagPresent = 0x1000;
inline constexpr uint32_t kGateClosing = 0x10000;

constexpr uint32_t ownedGate(uint32_t handle) {
  return (handle & kTagMask) | kTagPresent;
}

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

  // Begins shared use and tests that the handle owns the slot: true with shared
  // use begun, or false with none left behind. A closing slot is waited out.
  bool enterSharedAs(uint32_t handle) {
    oxapal::atomicIncrement(useCount_);
    if (gate_.load(std::memory_order_seq_cst) == ownedGate(handle)) return true;
    return enterSharedAsAfterAll(handle);
  }
  void leaveShared() {
    if (oxapal::atomicDecrement(useCount_) == 1) handBackLastUse();
  }
  void beginExclusive();
  void endExclusive();

  // 0 when the slot is free, else the low 12 bits of the owning handle.
  uint16_t tag() const {
    return static_cast<uint16_t>(gate_.load(std::memory_order_acquire) & kTagMask);
  }
  void setTag(uint16_t tag);
  // Whether the slot is taken and the handle's tag is its tag.
  bool ownedBy(uint32_t handle) const {
    return (gate_.load(std::memory_order_acquire) & (kTagPresent | kTagMask)) == ownedGate(handle);
  }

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
  // The rest of enterSharedAs, out of line, once its count is taken and the gate
  // was not the handle's: an exclusive user is about, or the slot is not the
  // handle's.
  bool enterSharedAsAfterAll(uint32_t handle);
  void handBackLastUse();
  void destroyPrimitives();

  // Written by every call, so alone on its line: threads on one session move
  // only this line between their cores, and the line below stays shared.
  alignas(kCacheLineSize) std::atomic<int32_t> useCount_{1};

  // Read by every call and written only when the session opens, closes or is
  // taken for exclusive use: a line that every core can keep a copy of.
  alignas(kCacheLineSize) std::atomic<uint32_t> gate_{0};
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

 private:
  FpgaSessionTableEntry& entry_;
};

}  // namespace trevo
