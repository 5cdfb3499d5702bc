// The table that maps session handles to the entries of open sessions.
//
// Handles are chosen by the session-handle service; the table places each new
// session in the slot the handle names. The table grows by blocks, linked in a
// chain that only ever grows, and entries never move, so a slot is found without
// a lock. Beside the chain, a directory of the blocks by number finds a slot's
// block in one step however many blocks there are.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "errors/exception.h"
#include "oxapal/quarks/synchronization.h"
#include "oxhtl/non_copyable.h"
#include "trevodevenum/session_handle.h"

namespace trevo {

// The table can hold at most this many entries.
inline constexpr uint32_t kMaxTableEntries = 65535;

template <typename Entry>
class SessionTable : oxhtl::NonCopyableT<void> {
 public:
  // Builds the first block. A block size of 0 could hold no session at all and is
  // refused with kStatusSessionTableFull.
  explicit SessionTable(uint16_t blockSize)
      : blockSize_(blockSize),
        first_(checked(blockSize)),
        directorySize_(kHandleMaxSlot / blockSize + 1),
        directory_(new std::atomic<Block*>[directorySize_]()) {
    directory_[0].store(&first_, std::memory_order_relaxed);
  }

  // Virtual although nothing derives from the table: the vtable pointer is the
  // first word of the table's fixed layout, which code built against it relies on.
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
    const uint32_t slot = handleSlot(handle);
    const uint32_t number = slot / blockSize_;
    Block* block = blockAt(number);
    if (block == nullptr) block = growTo(number);
    Entry& entry = block->entries[slot % blockSize_];
    if (entry.tag() != 0) oxerr::raise(kStatusInvalidSession);
    entry.setTag(static_cast<uint16_t>(handleTag(handle)));
    return Inserted{&entry, number > 0};
  }

  // The entry of a slot; kStatusInvalidSession when its block was never made.
  Entry& lookup(uint32_t slot) const {
    if (slot < blockSize_) return first_.entries[slot];
    return lookupBeyondFirstBlock(slot);
  }

  // The directory's step, kept out of the calls' way.
  __attribute__((noinline)) Entry& lookupBeyondFirstBlock(uint32_t slot) const {
    const Block* block = blockAt(slot / blockSize_);
    if (block == nullptr) oxerr::raise(kStatusInvalidSession);
    return block->entries[slot % blockSize_];
  }

  // The handle's entry under shared use.
  Entry& acquireEntry(uint32_t handle) const {
    Entry& entry = lookup(handleSlot(handle));
    if (!entry.enterSharedAs(handle)) oxerr::raise(kStatusInvalidSession);
    return entry;
  }

  // The handle's entry under exclusive use: waits for the calls in progress on it
  // and holds new ones back until unlockExclusive.
  Entry& lockExclusive(uint32_t handle) const {
    Entry& entry = lookup(handleSlot(handle));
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

  // Block number n, or none while it is not made.
  Block* blockAt(uint32_t n) const {
    if (n >= directorySize_) return nullptr;
    return directory_[n].load(std::memory_order_acquire);
  }

  // Makes the blocks from the last one made up to block `number`, as a walk along
  // the chain from the first block would: each under the lock of the block before
  // it, and refused by the same limit, which counts the steps still to go.
  Block* growTo(uint32_t number) {
    uint32_t at = made_.load(std::memory_order_acquire) - 1;
    if (at >= number) return blockAt(number);
    Block* block = blockAt(at);
    for (; at < number; ++at) {
      oxapal::MutexLock hold(block->lock);
      Block* next = block->next.load(std::memory_order_acquire);
      if (next == nullptr) {
        const uint64_t steps = number - at;
        if ((steps + 1) * blockSize_ > kMaxTableEntries) oxerr::raise(kStatusSessionTableFull);
        next = new Block(blockSize_);
        // Only the holder of the last block's lock makes a block. It enters the
        // directory before the chain, so whoever finds it either way also finds
        // the directory as its maker left it.
        directory_[at + 1].store(next, std::memory_order_release);
        made_.store(at + 2, std::memory_order_release);
        block->next.exchange(next, std::memory_order_acq_rel);
      }
      block = next;
    }
    return block;
  }

  // The table's fixed layout: block size, first block, a reserved word.
  const uint16_t blockSize_;
  Block first_;
  // Always 0 and read by nothing, but one of the table's fixed fields, so it stays.
  uint32_t reserved_ = 0;

  // Beside the chain: block n's address at n, for every block a slot can lie in;
  // none until the block is made. Published before the block joins the chain.
  const uint32_t directorySize_;
  const std::unique_ptr<std::atomic<Block*>[]> directory_;
  // How many blocks exist, the first included; never more than the directory
  // holds, and never ahead of it.
  std::atomic<uint32_t> made_{1};
};

// Exclusive use of an entry for the length of a scope.
template <typename Table, typename Entry>
class ExclusiveUse {
 public:
  ExclusiveUse(const Table& table, uint32_t handle)
      : table_(table), entry_(table.lockExclusive(handle)) {}
  ~ExclusiveUse() { table_.unlockExclusive(entry_); }
  ExclusiveUse(const ExclusiveUse&) = delete;
  ExclusiveUse& operator=(const ExclusiveUse&) = delete;

  Entry& entry() const { return entry_; }

 private:
  const Table& table_;
  Entry& entry_;
};

}  // namespace trevo
