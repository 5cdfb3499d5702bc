// One operation of a client's request carried out on the server's session object.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bitfile_paths.h"
#include "hosted_sessions.h"
#include "wire.h"

namespace kavrel_server {

// What ends a wait early: the session closing, the caller gone (its gRPC call
// cancelled, or the memory socket of a call through shared memory hung up), the
// server stopping. A wait on the target never lasts longer than one slice
// without looking at these, so a dead client's waits end within a slice.
struct WaitEnd {
  HostedSession& session;
  grpc::ServerContext* context;  // none for a call through shared memory
  const std::atomic<bool>& stopping;
  const std::atomic<bool>* callerGone = nullptr;
  bool now() const {
    return session.closing() || (context != nullptr && context->IsCancelled()) || stopping.load() ||
           (callerGone != nullptr && callerGone->load());
  }
};

inline constexpr uint32_t kWaitSliceMs = 100;

// Carries out request (every op but open and close) into reply.
void carryOut(HostedSession& session, const kavrel::wire::v1::Request& request,
              kavrel::wire::v1::Reply* reply, const WaitEnd& end, const BitfilePaths& bitfiles);

// A FIFO copy with the caller's timeout; data holds count elements of elementSize.
struct CopyResult {
  int32_t code = 0;
  bool timedOut = false;
  size_t remaining = 0;
};
CopyResult copyFifo(HostedSession& session, bool hostReads, uint32_t fifo, uint32_t type,
                    size_t elementSize, void* data, size_t count, uint32_t timeout,
                    const WaitEnd& end);

// A region of the ring acquired on a client's behalf, with the caller's timeout.
// generation is the target's RingGuard generation the region belongs to.
struct Region {
  int32_t code = 0;
  bool timedOut = false;
  uint8_t* at = nullptr;
  size_t count = 0;
  size_t remaining = 0;
  uint64_t generation = 0;
};
Region acquireRegion(HostedSession& session, bool forRead, uint32_t fifo, uint32_t type,
                     size_t elementSize, size_t count, uint32_t timeout, const WaitEnd& end);

// The element size of a transfer: the type's, or the composite size asked for; 0
// when neither makes sense.
size_t transferElementSize(uint32_t type, uint64_t compositeSize);

}  // namespace kavrel_server
