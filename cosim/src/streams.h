// The FIFOs of the image as AXI4-Stream ports of the design.
//
// A host-to-target FIFO feeds a slave port of the design (s_<name>_tdata, _tvalid,
// _tready): an InboundStream, where the adapter is the master. A target-to-host
// FIFO drains a master port (m_<name>_...): an OutboundStream, where the adapter is
// the slave and checks the design's side of the handshake. Elements pass through a
// buffer between the FIFO's ring and the port, so that the ring is visited every
// few hundred cycles rather than every cycle; a buffer only fills as far as the
// ring can take back (outbound) and empties only into the port (inbound), so no
// element is lost or duplicated.
//
// sample() runs before every rising edge and drive() after it; they are on the
// path of every cycle, so they touch the ports' bytes directly and keep the rest
// of the work (the ring, compaction, messages) for the serve between cycles.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kavrel_cosim/design.h"
#include "signal_access.h"

namespace kavrel_cosim {

class StreamBuffer {
 public:
  static constexpr size_t kElements = 1024;

  StreamBuffer(uint32_t fifo, uint32_t elementSize, std::string portName, Signal tdata)
      : fifo_(fifo),
        size_(elementSize),
        name_(std::move(portName)),
        tdata_(tdata, elementSize),
        bytes_(kElements * elementSize) {}

  uint32_t fifo() const { return fifo_; }
  const std::string& name() const { return name_; }  // s_<fifo> or m_<fifo>

 protected:
  uint8_t* at(size_t index) { return bytes_.data() + index * size_; }

  const uint32_t fifo_;
  const uint32_t size_;
  const std::string name_;
  DataLane tdata_;
  std::vector<uint8_t> bytes_;
  size_t head_ = 0;  // the oldest buffered element
  size_t count_ = 0;
};

// Host to target: the adapter offers the buffered elements one by one on the
// design's slave port.
class InboundStream : public StreamBuffer {
 public:
  InboundStream(uint32_t fifo, uint32_t elementSize, std::string portName, Signal tdata,
                Signal tvalid, Signal tready)
      : StreamBuffer(fifo, elementSize, std::move(portName), tdata),
        tvalid_(static_cast<uint8_t*>(tvalid.data)),
        tready_(static_cast<const uint8_t*>(tready.data)) {}

  // Before the rising edge: whether the design takes the offered element at it.
  void sample() { fires_ = presenting_ && *tready_ != 0; }
  // After the rising edge: the next element, or TVALID low when there is none.
  // Again between cycles, it offers what the ring just added.
  void drive() {
    if (fires_) {
      fires_ = false;
      presenting_ = false;
      ++head_;
      --count_;
    }
    if (presenting_) return;
    if (count_ != 0) {
      tdata_.write(at(head_));
      *tvalid_ = 1;
      presenting_ = true;
    } else {
      *tvalid_ = 0;
    }
  }

  // The buffer's free part after its last element; added() counts what the
  // ring put there. What is left moves to the front only once the front half
  // is used up, so that most serves move nothing.
  uint8_t* room(size_t* free) {
    if (head_ >= kElements / 2 || count_ == 0) {
      if (count_ != 0) std::memmove(at(0), at(head_), count_ * size_);
      head_ = 0;
    }
    *free = kElements - head_ - count_;
    return at(head_ + count_);
  }
  void added(size_t n) { count_ += n; }

  // Elements not yet on the port are dropped: the FIFO's own were discarded too.
  // The element the port presents stays until the design takes it, as the
  // handshake requires.
  void discardBuffered() {
    if (presenting_) {
      std::memmove(at(0), at(head_), size_);
      head_ = 0;
      count_ = 1;
    } else {
      head_ = count_ = 0;
    }
  }
  // The design's reset: the port goes idle and the buffer empty.
  void reset() {
    head_ = count_ = 0;
    presenting_ = fires_ = false;
    *tvalid_ = 0;
  }

 private:
  uint8_t* tvalid_;
  const uint8_t* tready_;
  bool presenting_ = false;  // the element at head_ is on TDATA with TVALID
  bool fires_ = false;       // a transfer at the coming edge
};

// Target to host: the adapter takes what the design's master port hands over,
// while its buffer has room, and holds the design to the master's rules.
class OutboundStream : public StreamBuffer {
 public:
  OutboundStream(uint32_t fifo, uint32_t elementSize, std::string portName, Signal tdata,
                 Signal tvalid, Signal tready)
      : StreamBuffer(fifo, elementSize, std::move(portName), tdata),
        tvalid_(static_cast<const uint8_t*>(tvalid.data)),
        tready_(static_cast<uint8_t*>(tready.data)),
        held_(elementSize) {}

  // Before the rising edge: the element the design hands over at it. Returns the
  // rule the design broke, or nullptr.
  const char* sample() {
    const bool valid = *tvalid_ != 0;
    if (stalled_) {
      if (!valid) return "dropped TVALID before TREADY";
      if (!tdata_.holds(held_.data())) return "changed TDATA while TVALID waited for TREADY";
    }
    if (!valid) return nullptr;
    if (ready_) {
      tdata_.read(at(count_));
      ++count_;
      stalled_ = false;
    } else if (!stalled_) {
      tdata_.read(held_.data());
      stalled_ = true;
    }
    return nullptr;
  }
  // After the rising edge, and again between cycles: TREADY while the buffer
  // has room.
  void drive() {
    const bool ready = count_ < kElements;
    if (ready == ready_) return;
    ready_ = ready;
    *tready_ = ready ? 1 : 0;
  }

  // What the buffer holds for the ring, from its front; removed() takes away
  // what the ring took.
  const uint8_t* pending(size_t* n) {
    *n = count_;
    return at(0);
  }
  void removed(size_t n) {
    count_ -= n;
    if (count_ != 0) std::memmove(at(0), at(n), count_ * size_);
  }

  void discardBuffered() { count_ = 0; }
  void reset() {
    count_ = 0;
    stalled_ = ready_ = false;
    *tready_ = 0;
  }

 private:
  const uint8_t* tvalid_;
  uint8_t* tready_;
  bool ready_ = false;         // the TREADY driven now
  bool stalled_ = false;       // TVALID without TREADY since held_ was taken, until TREADY
  std::vector<uint8_t> held_;  // TDATA of the stalled transfer
};

}  // namespace kavrel_cosim
