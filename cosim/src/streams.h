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

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kavrel_cosim/design.h"
#include "signal_access.h"

namespace kavrel_cosim {

class StreamBuffer {
 public:
  // The elements a buffer holds: kMostElements, or fewer large ones, so that a
  // buffer takes at most kBytes unless kFewestElements already take more.
  static constexpr size_t kMostElements = 4096;
  static constexpr size_t kFewestElements = 1024;
  static constexpr size_t kBytes = size_t{4} << 20;
  static size_t capacityFor(uint32_t elementSize) {
    return std::clamp<size_t>(kBytes / elementSize, kFewestElements, kMostElements);
  }

  StreamBuffer(uint32_t fifo, uint32_t elementSize, std::string portName, Signal tdata)
      : fifo_(fifo),
        size_(elementSize),
        name_(std::move(portName)),
        tdata_(tdata, elementSize),
        capacity_(capacityFor(elementSize)),
        bytes_(new uint8_t[capacity_ * elementSize]),
        first_(bytes_.get()),
        end_(first_ + capacity_ * elementSize) {}
  // The buffer's positions point into its own storage, which a move keeps.
  StreamBuffer(StreamBuffer&&) = default;
  StreamBuffer(const StreamBuffer&) = delete;
  StreamBuffer& operator=(const StreamBuffer&) = delete;

  uint32_t fifo() const { return fifo_; }
  const std::string& name() const { return name_; }  // s_<fifo> or m_<fifo>
  size_t capacity() const { return capacity_; }

 protected:
  size_t elements(const uint8_t* from, const uint8_t* to) const {
    return static_cast<size_t>(to - from) / size_;
  }

  uint32_t fifo_;
  uint32_t size_;
  std::string name_;
  DataLane tdata_;
  size_t capacity_;
  std::unique_ptr<uint8_t[]> bytes_;
  uint8_t* first_;  // the buffer's storage, capacity_ elements
  uint8_t* end_;
};

// Host to target: the adapter offers the buffered elements one by one on the
// design's slave port.
class InboundStream : public StreamBuffer {
 public:
  InboundStream(uint32_t fifo, uint32_t elementSize, std::string portName, Signal tdata,
                Signal tvalid, Signal tready)
      : StreamBuffer(fifo, elementSize, std::move(portName), tdata),
        tvalid_(static_cast<uint8_t*>(tvalid.data)),
        tready_(static_cast<const uint8_t*>(tready.data)),
        head_(first_),
        tail_(first_) {}

  // Before the rising edge: whether the design takes the offered element at it.
  void sample() { fires_ = presenting_ && *tready_ != 0; }
  // After the rising edge: the next element, or TVALID low when there is none.
  // Again between cycles, it offers what the ring just added.
  void drive() {
    if (fires_) {
      fires_ = false;
      presenting_ = false;
      head_ += size_;
    }
    if (presenting_) return;
    if (head_ != tail_) {
      tdata_.write(head_);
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
    if (head_ == tail_ || elements(first_, head_) >= capacity_ / 2) {
      const size_t left = static_cast<size_t>(tail_ - head_);
      if (left != 0) std::memmove(first_, head_, left);
      head_ = first_;
      tail_ = first_ + left;
    }
    *free = elements(tail_, end_);
    return tail_;
  }
  void added(size_t n) { tail_ += n * size_; }

  // Elements not yet on the port are dropped: the FIFO's own were discarded too.
  // The element the port presents stays until the design takes it, as the
  // handshake requires.
  void discardBuffered() {
    if (presenting_) {
      std::memmove(first_, head_, size_);
      head_ = first_;
      tail_ = first_ + size_;
    } else {
      head_ = tail_ = first_;
    }
  }
  // The design's reset: the port goes idle and the buffer empty.
  void reset() {
    head_ = tail_ = first_;
    presenting_ = fires_ = false;
    *tvalid_ = 0;
  }

 private:
  uint8_t* tvalid_;
  const uint8_t* tready_;
  uint8_t* head_;            // the oldest buffered element
  uint8_t* tail_;            // after the newest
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
        tail_(first_),
        held_(elementSize) {}

  // Before the rising edge: the element the design hands over at it. Returns the
  // rule the design broke, or nullptr.
  const char* sample() {
    const bool valid = *tvalid_ != 0;
    if (stalled_) return sampleStalled(valid);
    if (!valid) return nullptr;
    if (ready_) {
      tdata_.read(tail_);
      tail_ += size_;
    } else {
      tdata_.read(held_.data());
      stalled_ = true;
    }
    return nullptr;
  }
  // After the rising edge, and again between cycles: TREADY while the buffer
  // has room.
  void drive() {
    const bool ready = tail_ != end_;
    if (ready == ready_) return;
    ready_ = ready;
    *tready_ = ready ? 1 : 0;
  }

  // What the buffer holds for the ring, from its front; removed() takes away
  // what the ring took.
  const uint8_t* pending(size_t* n) {
    *n = elements(first_, tail_);
    return first_;
  }
  void removed(size_t n) {
    const uint8_t* rest = first_ + n * size_;
    if (rest != tail_) std::memmove(first_, rest, static_cast<size_t>(tail_ - rest));
    tail_ -= n * size_;
  }

  void discardBuffered() { tail_ = first_; }
  void reset() {
    tail_ = first_;
    stalled_ = ready_ = false;
    *tready_ = 0;
  }

 private:
  // A transfer the design offered while TREADY was low must stay as it was.
  const char* sampleStalled(bool valid) {
    if (!valid) return "dropped TVALID before TREADY";
    if (!tdata_.holds(held_.data())) return "changed TDATA while TVALID waited for TREADY";
    if (ready_) {
      tdata_.read(tail_);
      tail_ += size_;
      stalled_ = false;
    }
    return nullptr;
  }

  const uint8_t* tvalid_;
  uint8_t* tready_;
  uint8_t* tail_;              // after the newest buffered element
  bool ready_ = false;         // the TREADY driven now
  bool stalled_ = false;       // TVALID without TREADY since held_ was taken, until TREADY
  std::vector<uint8_t> held_;  // TDATA of the stalled transfer
};

}  // namespace kavrel_cosim
