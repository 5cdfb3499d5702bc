// Messages on a memory socket (a Unix socket of SOCK_SEQPACKET, one message per
// send): a few fixed-size records, and the memory file of a session passed with
// SCM_RIGHTS.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace kavrel_wire {

// The client's first message: who it is (its id from Hello, NUL-padded).
struct MemoryHello {
  uint32_t magic;
  uint32_t version;
  char client[120];
};
// Then, per session it wants shared memory for, its session number; or the
// number of a FIFO ring's memory file that an acquired region lies in.
enum class MemoryMapKind : uint32_t { kSession = 0, kRing = 1 };
struct MemoryMapRequest {
  MemoryMapKind kind;
  uint32_t reserved;
  uint64_t id;
};
// The server's answer to either: 0, or why not; a map's memory file rides along.
struct MemoryAnswer {
  int32_t code;
  uint32_t reserved;
  uint64_t bytes;  // the memory file's size
};

inline constexpr uint32_t kMemoryHelloMagic = 0x4b564d48;  // "KVMH"

// One message of exactly size bytes, with fd attached when it is not -1. False
// when it did not go out whole.
bool sendMessage(int socket, const void* data, size_t size, int fd = -1);
// One message of exactly size bytes, waiting at most timeoutMs (-1: for ever); a
// passed descriptor goes to *fd (else -1; extra ones are closed). False on a
// hang-up, a timeout or a message of another size.
bool receiveMessage(int socket, void* data, size_t size, int* fd, int timeoutMs);

// The uid of the process at the other end of a Unix socket, or -1.
int64_t peerUid(int socket);

}  // namespace kavrel_wire
