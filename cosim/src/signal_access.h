// Reading and writing a design's ports in their Verilated layout (design.h).
#pragma once

#include <cstdint>
#include <cstring>

#include "kavrel_cosim/design.h"

namespace kavrel_cosim {

// Bytes of the storage a port of that many bits takes.
inline uint32_t storageBytes(uint32_t bits) {
  if (bits <= 8) return 1;
  if (bits <= 16) return 2;
  if (bits <= 32) return 4;
  if (bits <= 64) return 8;
  return (bits + 31) / 32 * 4;
}

// The value of a port of up to 64 bits.
inline uint64_t readBits(const Signal& s) {
  switch (storageBytes(s.bits)) {
    case 1:
      return *static_cast<const uint8_t*>(s.data);
    case 2:
      return *static_cast<const uint16_t*>(s.data);
    case 4:
      return *static_cast<const uint32_t*>(s.data);
    default:
      return *static_cast<const uint64_t*>(s.data);
  }
}

inline void writeBits(const Signal& s, uint64_t value) {
  if (s.bits < 64) value &= (uint64_t{1} << s.bits) - 1;
  switch (storageBytes(s.bits)) {
    case 1:
      *static_cast<uint8_t*>(s.data) = static_cast<uint8_t>(value);
      return;
    case 2:
      *static_cast<uint16_t*>(s.data) = static_cast<uint16_t>(value);
      return;
    case 4:
      *static_cast<uint32_t*>(s.data) = static_cast<uint32_t>(value);
      return;
    default:
      *static_cast<uint64_t*>(s.data) = value;
  }
}

// A one-bit port (VALID, READY, the clock): a byte holding 0 or 1.
inline bool flag(const Signal& s) {
  return *static_cast<const uint8_t*>(s.data) != 0;
}
inline void setFlag(const Signal& s, bool value) {
  *static_cast<uint8_t*>(s.data) = value ? 1 : 0;
}

// The TDATA port of a stream, for elements of a fixed size: the copy of one
// element is chosen once, since it happens on the path of every cycle.
class DataLane {
 public:
  DataLane(const Signal& s, uint32_t elementBytes)
      : data_(static_cast<uint8_t*>(s.data)),
        bytes_(elementBytes),
        storage_(storageBytes(s.bits)) {}

  // An element in, the rest of the port's storage cleared.
  void write(const uint8_t* element) {
    if (bytes_ == storage_) {
      switch (bytes_) {
        case 1:
          *data_ = *element;
          return;
        case 2:
          std::memcpy(data_, element, 2);
          return;
        case 4:
          std::memcpy(data_, element, 4);
          return;
        case 8:
          std::memcpy(data_, element, 8);
          return;
      }
    }
    std::memcpy(data_, element, bytes_);
    if (bytes_ < storage_) std::memset(data_ + bytes_, 0, storage_ - bytes_);
  }
  // Whether the port holds this element.
  bool holds(const uint8_t* element) const {
    switch (bytes_) {
      case 1:
        return *data_ == *element;
      case 4:
        return std::memcmp(data_, element, 4) == 0;
      case 8:
        return std::memcmp(data_, element, 8) == 0;
      default:
        return std::memcmp(data_, element, bytes_) == 0;
    }
  }
  // An element out.
  void read(uint8_t* element) const {
    switch (bytes_) {
      case 1:
        *element = *data_;
        return;
      case 2:
        std::memcpy(element, data_, 2);
        return;
      case 4:
        std::memcpy(element, data_, 4);
        return;
      case 8:
        std::memcpy(element, data_, 8);
        return;
      default:
        std::memcpy(element, data_, bytes_);
    }
  }

 private:
  uint8_t* data_;
  uint32_t bytes_;
  uint32_t storage_;
};

}  // namespace kavrel_cosim
