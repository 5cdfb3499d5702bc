// The table that maps session handles to the entries of open sessions.
//
// Handles are chosen by the session-handle service; the table places each new
// session in the slot the handle names. The table grows by blocks, linked in a
// chain that only ever grows, and entries never move, so a slot is found without
// a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "errors/exception.h"
#include "oxapal/quarks/synchronization.h"
#include "oxhtl/non_copyable.h"

namespace trevo {

// Session handle layout.
inline constexpr uint32_t slotOf(uint32_t handle) {
  return handle >> 16;
}
inline constexpr uint16_t tagOf(uint32_t handle) {
  return handle & 0xFFF;
}
inline constexpr uint32_t kResourceFlag = 0x4000;
inline constexpr bool isResourceAddressed(uint32_t handle) {
  return (handle & kResourceFlag) != 0;
}

// The table can hold at most this many entries.
inline constexpr uint32_t kMaxTableEntries = 65535;

template <typename Entry>
class SessionTable : oxhtl::NonCopyableT<void> {
 public:
  // Builds the first block. A block size of 0 could hold no session at all and is
  // refused with kStatusSessionTableFull.
  explicit SessionTable(uint16_t blockSize) : blockSize_(blockSize), first_(checked(blockSize)) {}

  virtual ~SessionTable() {
    Block* next = first_.next.load(std::memory_order_acquire);
    while (next != nullptr) {
      Block* after = next->next.load(std::memory_order_acquire);
      delete next;
      next = after;
    }
  }

  uint16_t blockSize() const { return blockSize_; }

  struct Inserted {
    Entry* entry;
    bool beyondFirstBlock;
  };

  // Places a new session in the handle's slot, creating blocks on the way.
  Inserted insert(uint32_t handle) {
    const uint32_t slot = slotOf(handle);
    uint32_t steps = slot / blockSize_;
    const bool beyond = steps > 0;
    Block* block = &first_;
    for (; steps > 0; --steps) {
      oxapal::MutexLock hold(block->lock);
      if (block->next.load(std::memory_order_acquire) == nullptr) {
        if ((static_cast<uint64_t>(steps) + 1) * blockSize_ > kMaxTableEntries) {
          oxerr::raise(kStatusSessionTableFull);
        }
        block->next.exchange(new Block(blockSize_), std::memory_order_acq_rel);
      }
      block = block->next.load(std::memory_order_acquire);
    }
    Entry& entry = block->entries[slot % blockSize_];
    if (entry.tag() != 0) oxerr::raise(kStatusInvalidSession);
    entry.setTag(tagOf(handle));
    return Inserted{&entry, beyond};
  }

  // The entry of a slot; kStatusInvalidSession when its block was never made.
  Entry& lookup(uint32_t slot) const {
    if (slot < blockSize_) return first_.entries[slot];
    return lookupBeyondFirstBlock(slot);
  }

  // The walk along the chain, kept out of the calls' way.
  __attribute__((noinline)) Entry& lookupBeyondFirstBlock(uint32_t slot) const {
    const Block* block = &first_;
    while (slot >= blockSize_) {
      block = block->next.load(std::memory_order_acquire);
      if (block == nullptr) oxerr::raise(kStatusInvalidSession);
      slot -= blockSize_;
    }
    return block->entries[slot];
  }

  // The handle's entry under shared use.
  Entry& acquireEntry(uint32_t handle) const {
    Entry& entry = lookup(slotOf(handle));
    if (!entry.enterSharedAs(handle)) oxerr::raise(kStatusInvalidSession);
    return entry;
  }

  // The handle's entry under exclusive use: waits for the calls in progress on it
  // and holds new ones back until unlockExclusive.
  Entry& lockExclusive(uint32_t handle) const {
    Entry& entry = lookup(slotOf(handle));
    entry.beginExclusive();
    if (!ownedBy(entry, handle)) {
      entry.endExclusive();
      oxerr::raise(kStatusInvalidSession);
    }
    return entry;
  }

  void unlockExclusive(Entry& entry) const { entry.endExclusive(); }

  // Frees the handle's slot.
  void remove(uint32_t handle) const {
    Entry& entry = lockExclusive(handle);
    entry.setTag(0);
    unlockExclusive(entry);
  }

 private:
  struct Block {
    explicit Block(uint16_t size) : entries(new Entry[size]) {
      const oxerr::Status created = lock.create();
      if (created != kStatusSuccess) {
        delete[] entries;
        oxerr::raise(created);
      }
    }
    ~Block() { delete[] entries; }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    Entry* entries;
    std::atomic<Block*> next{nullptr};
    oxapal::Mutex lock;
  };

  static uint16_t checked(uint16_t blockSize) {
    if (blockSize == 0) oxerr::raise(kStatusSessionTableFull);
    return blockSize;
  }

  static bool ownedBy(const Entry& entry, uint32_t handle) { return entry.ownedBy(handle); }

  const uint16_t blockSize_;
  Block first_;
  uint32_t reserved_ = 0;
};

// Exclusive use of an entry for the length of a scope.
template <typename Table, typename Entry>
class ExclusiveUse {
 public:
  ExclusiveUse(const Table& table, uint32_t handle)
      : table_(table), entry_(&table.lockExclusive(handle)) {}
  ~ExclusiveUse() {
    if (entry_ != nullptr) table_.unlockExclusive(*entry_);
  }
  ExclusiveUse(const ExclusiveUse&) = delete;
  ExclusiveUse& operator=(const ExclusiveUse&) = delete;

  Entry& entry() const { return *entry_; }
  // Ends the exclusive use before the scope does.
  void unlock() {
    table_.unlockExclusive(*entry_);
    entry_ = nullptr;
  }

 private:
  const Table& table_;
  Entry* entry_;
};

}  // namespace trevo
