// FIFO copies streamed straight through the ring: the server acquires the ring's
// regions for the whole transfer, as a local copy waits for all its elements or
// room, and then moves the elements between the ring and the client's stream one
// chunk at a time. No copy of the transfer is held in this process; the client's
// chunks of a write are read only once the ring has room for them, so the ring's
// room and the stream's flow-control window pace the client.
//
// What the caller sees is a local copy's: all or nothing (a timeout moves
// nothing), the caller's timeout, a stop or abort of another thread ends the
// wait. The target sees a copy of no elements (its faults and its check for held
// regions apply to it), then the acquire and release that move them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "hosted_sessions.h"
#include "operations.h"
#include "wire.h"

namespace kavrel_server {

// What a client asked for: the header of its FifoCopy (fifo, type, count, timeout)
// and the element size that the type and its element_size give.
struct StreamedCopy {
  const kavrel::wire::v1::FifoCopy& header;
  size_t elementSize;
};

// A read: send is given each chunk of the elements in order and says whether the
// client is still there.
CopyResult streamRead(HostedSession& session, const StreamedCopy& copy, const WaitEnd& end,
                      const std::function<bool(std::string&&)>& send);

// A write: receive gives the client's next chunk, false when its stream ended.
// first is the chunk that came with the transfer's header. *early is set when the
// client's elements ended before count of them came.
CopyResult streamWrite(HostedSession& session, const StreamedCopy& copy, const WaitEnd& end,
                       std::string first, const std::function<bool(std::string*)>& receive,
                       bool* early);

}  // namespace kavrel_server
