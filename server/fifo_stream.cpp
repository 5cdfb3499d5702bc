/*
 * Carries out both directions of a FIFO copy with copyFifo, on a buffer sized for the whole
 * transfer.
 */
#include "fifo_stream.h"

#include "kavrel_sim/kavrel_sim.h"

namespace kavrel_server {
namespace {

// The largest ring's bytes: a message of a region may be no larger.
constexpr size_t kMaxTransferBytes = size_t{256} << 20;

}  // namespace

std::optional<size_t> transferBytes(const StreamedCopy& c) {
  // Dividing the limit avoids a product that could wrap: with 8-byte elements the largest count
  // let through is 33554432, exactly 256 MiB.
  if (c.elementSize == 0 || c.header.count() > kMaxTransferBytes / c.elementSize)
    return std::nullopt;
  return c.header.count() * c.elementSize;
}

CopyResult streamRead(HostedSession& s, const StreamedCopy& c, const WaitEnd& end,
                      std::string* elements) {
  // The caller must already have found that transferBytes gives a size for this copy.
  elements->assign(*transferBytes(c), '\0');
  return copyFifo(s, true, c.header.fifo(), c.header.type(), c.elementSize, elements->data(),
                  c.header.count(), c.header.timeout(), end);
}

CopyResult streamWrite(HostedSession& s, const StreamedCopy& c, const WaitEnd& end,
                       std::string& elements) {
  return copyFifo(s, false, c.header.fifo(), c.header.type(), c.elementSize, elements.data(),
                  c.header.count(), c.header.timeout(), end);
}

}  // namespace kavrel_server
