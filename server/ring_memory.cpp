/*
 * Puts the data of the simulated target's rings into sealed shared memory files, and their other
 * parts on the heap. install() hands the target the allocate and release callbacks, which keep two
 * maps in step under one mutex. find() turns an address into a file number and offset, and share()
 * turns that number into a descriptor.
 */
#include "ring_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "sim_functions.h"

namespace kavrel_server {
namespace {

// A header's memory: the server's own, zeroed and aligned as a ring needs it.
constexpr size_t kAlignment = 64;

}  // namespace

RingMemory& RingMemory::instance() {
  // Never deleted, so the callbacks still have a live object while the process exits.
  static auto* memory = new RingMemory;
  return *memory;
}

bool RingMemory::install() {
  using SetFifoMemory = void (*)(const KavrelSimFifoMemory*);
  const auto set = simFunction<SetFifoMemory>("kavrelsim_setFifoMemory");
  if (set == nullptr) return false;
  // Static, so the table outlives this call.
  static const KavrelSimFifoMemory table{&RingMemory::allocate, &RingMemory::release, this};
  set(&table);
  return true;
}

void* RingMemory::allocate(void* context, uint32_t, uint32_t part, size_t bytes) {
  auto* self = static_cast<RingMemory*>(context);
  if (part != kSimFifoMemoryData) {
    // aligned_alloc wants a multiple of the alignment: 65 bytes become 128. Zero would stay 0, so
    // it takes one whole 64-byte block.
    const size_t rounded = (bytes + kAlignment - 1) / kAlignment * kAlignment;
    void* header = std::aligned_alloc(kAlignment, rounded == 0 ? kAlignment : rounded);
    if (header != nullptr) std::memset(header, 0, rounded == 0 ? kAlignment : rounded);
    return header;
  }
  // mmap refuses a length of zero.
  const size_t size = bytes == 0 ? 1 : bytes;
  const int fd = memfd_create("kavrel-fifo-ring", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return nullptr;
  // Sealed at its size, as a call slot is: a client cannot make the target's
  // next touch of its ring a bus error.
  void* base = MAP_FAILED;
  // The size must be set first, since F_SEAL_GROW would refuse it afterwards.
  if (ftruncate(fd, static_cast<off_t>(size)) == 0 &&
      fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0)
    base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(self->mutex_);
  // Numbers start at 1 and are not reused, so a released ring's number cannot lead to a newer one.
  const uint64_t number = ++self->next_;
  self->files_[number] = File{fd, static_cast<uint8_t*>(base), size};
  self->byAddress_[static_cast<uint8_t*>(base)] = number;
  return base;
}

void RingMemory::release(void* context, void* memory, size_t bytes) {
  auto* self = static_cast<RingMemory*>(context);
  File file{-1, nullptr, 0};
  {
    // The entries go before munmap: once unmapped, the address may be given to a new ring, whose
    // entry would be erased instead.
    std::lock_guard<std::mutex> lock(self->mutex_);
    const auto found = self->byAddress_.find(static_cast<uint8_t*>(memory));
    if (found != self->byAddress_.end()) {
      file = self->files_[found->second];
      self->files_.erase(found->second);
      self->byAddress_.erase(found);
    }
  }
  if (file.base == nullptr) {
    // A header, from the heap.
    (void)bytes;
    std::free(memory);
    return;
  }
  // Clients that mapped it keep their own mapping of the file; the server's goes.
  munmap(file.base, file.bytes);
  close(file.fd);
}

std::optional<RingMemory::Place> RingMemory::find(const void* at, size_t bytes) {
  const auto* p = static_cast<const uint8_t*>(at);
  std::lock_guard<std::mutex> lock(mutex_);
  // The last base not beyond p is the candidate: with bases 0x1000 and 0x5000, 0x1800 gives the
  // first, offset 0x800.
  auto after = byAddress_.upper_bound(p);
  if (after == byAddress_.begin()) return std::nullopt;
  const auto holder = std::prev(after);
  const File& file = files_[holder->second];
  const size_t offset = static_cast<size_t>(p - file.base);
  // Subtracting avoids overflow in offset + bytes.
  if (offset > file.bytes || bytes > file.bytes - offset) return std::nullopt;
  return Place{holder->second, offset};
}

int RingMemory::share(uint64_t number, uint64_t* bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = files_.find(number);
  if (found == files_.end()) return -1;
  *bytes = found->second.bytes;
  // Duplicated under the lock, so release() cannot close the descriptor first.
  return fcntl(found->second.fd, F_DUPFD_CLOEXEC, 0);
}

}  // namespace kavrel_server
