// The memory of the hosted targets' FIFO rings, when local clients may share it:
// each ring's data is a sealed memory file of its own, which the memory socket
// hands to a client whose acquired region lies in it, so that the region is the
// ring's own memory in the client too (zero-copy, whatever its size). A ring's
// header (its control words) stays in the server's private memory: a client can
// touch elements, never the indices the target trusts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

namespace kavrel_server {

class RingMemory {
 public:
  // The process's one, whose memory the simulated target's rings take from
  // install() on (rings made before stay where they are).
  static RingMemory& instance();
  // False without the simulated target's hook (real drivers have their own).
  bool install();

  struct Place {
    uint64_t file;  // which memory file
    uint64_t offset;
  };
  // Where [at, at + bytes) lies, when it lies inside one shared ring's data.
  std::optional<Place> find(const void* at, size_t bytes);
  // A descriptor of that memory file for a client (the caller closes it) and its
  // size, or -1 when there is no such file (any more).
  int share(uint64_t file, uint64_t* bytes);

 private:
  struct File {
    int fd;
    uint8_t* base;
    size_t bytes;
  };
  static void* allocate(void* context, uint32_t fifo, uint32_t part, size_t bytes);
  static void release(void* context, void* memory, size_t bytes);

  std::mutex mutex_;
  std::map<uint64_t, File> files_;                // by number
  std::map<const uint8_t*, uint64_t> byAddress_;  // base to number
  uint64_t next_ = 0;
};

}  // namespace kavrel_server
