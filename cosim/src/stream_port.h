// One FIFO of the image as an AXI4-Stream port of the design.
//
// A host-to-target FIFO feeds a slave port of the design (s_<name>_tdata, _tvalid,
// _tready), a target-to-host FIFO drains a master port (m_<name>_...). Elements
// pass through a small buffer between the FIFO's ring and the port, so that the
// ring is visited every few dozen cycles rather than every cycle; the buffer only
// fills as far as the ring can take back (target to host) and empties only into the
// port, so no element is lost or duplicated.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kavrel_cosim/design.h"
#include "signal_access.h"

namespace kavrel_cosim {

class StreamPort {
 public:
  static constexpr size_t kBufferElements = 1024;

  StreamPort(uint32_t fifo, bool toHost, uint32_t elementSize, std::string portName, Signal tdata,
             Signal tvalid, Signal tready)
      : fifo_(fifo),
        toHost_(toHost),
        size_(elementSize),
        name_(std::move(portName)),
        tdata_(tdata),
        tvalid_(tvalid),
        tready_(tready),
        buffer_(kBufferElements * elementSize),
        held_(elementSize) {}

  uint32_t fifo() const { return fifo_; }
  bool toHost() const { return toHost_; }
  const std::string& name() const { return name_; }

  // -- every cycle ------------------------------------------------------------
  // Before the rising edge: whether a transfer happens at it. For a master port,
  // also the handshake rules: *broken gets the rule the design broke.
  void sample(const char** broken) {
    if (!toHost_) {
      fires_ = presenting_ && flag(tready_);
      return;
    }
    const bool valid = flag(tvalid_);
    if (stalled_) {
      if (!valid)
        *broken = "dropped TVALID before TREADY";
      else if (!sameData())
        *broken = "changed TDATA while TVALID waited for TREADY";
    }
    fires_ = valid && ready_;
    stalled_ = valid && !ready_;
    if (fires_) {
      readBytes(tdata_, buffer_.data() + count_ * size_, size_);
      ++count_;
    } else if (stalled_) {
      readBytes(tdata_, held_.data(), size_);
    }
  }

  // After the rising edge: what the adapter drives for the next one.
  void drive() {
    if (!toHost_) {
      if (fires_) {
        presenting_ = false;
        ++head_;
        --count_;
      }
      if (!presenting_ && count_ != 0) {
        writeBytes(tdata_, buffer_.data() + head_ * size_, size_);
        setFlag(tvalid_, true);
        presenting_ = true;
      } else if (!presenting_) {
        setFlag(tvalid_, false);
      }
      return;
    }
    ready_ = count_ < kBufferElements;
    setFlag(tready_, ready_);
  }

  // -- between the ring and the buffer ----------------------------------------
  // The buffer's free part, after moving what is left to its front, and its use.
  uint8_t* compact(size_t* room) {
    if (head_ != 0) {
      std::memmove(buffer_.data(), buffer_.data() + head_ * size_, count_ * size_);
      head_ = 0;
    }
    *room = kBufferElements - count_;
    return buffer_.data() + count_ * size_;
  }
  void added(size_t n) { count_ += n; }
  const uint8_t* pending(size_t* n) const {
    *n = count_;
    return buffer_.data();
  }
  // A master port's buffer fills from its front: what the ring did not take moves
  // there.
  void removed(size_t n) {
    count_ -= n;
    if (count_ != 0) std::memmove(buffer_.data(), buffer_.data() + n * size_, count_ * size_);
  }
  size_t buffered() const { return count_; }

  // Elements not yet on the port are dropped: the FIFO's own were discarded too.
  // The element a slave port presents stays until the design takes it, as the
  // handshake requires.
  void discardBuffered() {
    if (presenting_) {
      std::memmove(buffer_.data(), buffer_.data() + head_ * size_, size_);
      head_ = 0;
      count_ = 1;
    } else {
      head_ = count_ = 0;
    }
  }
  // The design's reset: the port goes idle and the buffer empty.
  void reset() {
    head_ = count_ = 0;
    presenting_ = fires_ = stalled_ = ready_ = false;
    writeBits(toHost_ ? tready_ : tvalid_, 0);
  }

 private:
  bool sameData() const {
    uint8_t now[64];
    if (size_ <= sizeof now) {
      readBytes(tdata_, now, size_);
      return std::memcmp(now, held_.data(), size_) == 0;
    }
    std::vector<uint8_t> wide(size_);
    readBytes(tdata_, wide.data(), size_);
    return wide == held_;
  }

  const uint32_t fifo_;
  const bool toHost_;
  const uint32_t size_;
  const std::string name_;  // the port's prefix, for messages: s_<fifo> or m_<fifo>
  Signal tdata_, tvalid_, tready_;
  std::vector<uint8_t> buffer_;
  size_t head_ = 0;
  size_t count_ = 0;
  bool presenting_ = false;    // slave: the element at head_ is on TDATA with TVALID
  bool fires_ = false;         // a transfer at the coming edge
  bool stalled_ = false;       // master: TVALID without TREADY at the last edge
  bool ready_ = false;         // master: the TREADY driven now
  std::vector<uint8_t> held_;  // master: TDATA of the stalled transfer
};

}  // namespace kavrel_cosim
