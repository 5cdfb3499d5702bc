// FIFO copies of a client: the elements move between the ring and a buffer of the
// transfer with the target's own copy, and between that buffer and the client's
// stream with no use of the session. So a copy holds nothing of the target while
// it waits on its client: a client that stops reading its reply, or stops sending
// its elements, holds up only its own call (until its deadline or the server's
// shutdown), never another session's copy, a stop or a close.
//
// What the caller sees is a local copy's: all or nothing (a timeout moves
// nothing), the caller's timeout for the wait on the target, a stop, abort or
// close of another thread ends the wait. A write's timeout starts once all its
// elements have come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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

// The byte size of the transfer, or nothing when it cannot be one ring's: a count
// whose size wraps or exceeds the largest ring.
std::optional<size_t> transferBytes(const StreamedCopy& copy);

// A read: on success *elements holds the copy's elements.
CopyResult streamRead(HostedSession& session, const StreamedCopy& copy, const WaitEnd& end,
                      std::string* elements);

// A write of elements, which hold the whole transfer.
CopyResult streamWrite(HostedSession& session, const StreamedCopy& copy, const WaitEnd& end,
                       std::string& elements);

}  // namespace kavrel_server
