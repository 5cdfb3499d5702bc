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

// A port of up to 32 bits read on the path of every cycle (the interrupt
// vector): its storage chosen once, its value masked to the bits that count.
class MaskedPort {
 public:
  MaskedPort() = default;
  MaskedPort(const Signal& s, uint32_t mask)
      : data_(s.data), bytes_(storageBytes(s.bits)), mask_(mask) {}
  explicit operator bool() const { return data_ != nullptr; }
  uint32_t read() const {
    switch (bytes_) {
      case 1:
        return *static_cast<const uint8_t*>(data_) & mask_;
      case 2:
        return *static_cast<const uint16_t*>(data_) & mask_;
      default:
        return *static_cast<const uint32_t*>(data_) & mask_;
    }
  }

 private:
  const void* data_ = nullptr;
  uint32_t bytes_ = 0;
  uint32_t mask_ = 0;
};

// The TDATA port of a stream, for elements of a fixed size: the copy of one
// element is chosen once, since it happens on the path of every cycle.
class DataLane {
 public:
  DataLane(const Signal& s, uint32_t elementBytes)
      : data_(static_cast<uint8_t*>(s.data)),
        bytes_(elementBytes),
        storage_(storageBytes(s.bits)),
        copy_(copyOf(elementBytes, storage_)) {}

  // An element in, the rest of the port's storage cleared.
  void write(const uint8_t* element) {
    copy(data_, element);
    if (copy_ == Copy::kOther && bytes_ < storage_)
      std::memset(data_ + bytes_, 0, storage_ - bytes_);
  }
  // Whether the port holds this element.
  bool holds(const uint8_t* element) const { return std::memcmp(data_, element, bytes_) == 0; }
  // An element out.
  void read(uint8_t* element) const { copy(element, data_); }

 private:
  // A copy of a fixed size, when the element fills the port's storage: a call of
  // memcpy for every element of a wide stream costs more than the copy itself.
  enum class Copy : uint8_t { k1, k2, k4, k8, k16, k32, k64, kOther };
  // Tests, not a switch: a jump table costs an indirect branch on every cycle.
  void copy(uint8_t* to, const uint8_t* from) const {
    if (copy_ == Copy::k4) {
      std::memcpy(to, from, 4);
    } else if (copy_ == Copy::k8) {
      std::memcpy(to, from, 8);
    } else if (copy_ == Copy::k1) {
      *to = *from;
    } else if (copy_ == Copy::k2) {
      std::memcpy(to, from, 2);
    } else if (copy_ == Copy::k32) {
      std::memcpy(to, from, 32);
    } else if (copy_ == Copy::k16) {
      std::memcpy(to, from, 16);
    } else if (copy_ == Copy::k64) {
      std::memcpy(to, from, 64);
    } else {
      std::memcpy(to, from, bytes_);
    }
  }
  static Copy copyOf(uint32_t bytes, uint32_t storage) {
    if (bytes != storage) return Copy::kOther;
    switch (bytes) {
      case 1:
        return Copy::k1;
      case 2:
        return Copy::k2;
      case 4:
        return Copy::k4;
      case 8:
        return Copy::k8;
      case 16:
        return Copy::k16;
      case 32:
        return Copy::k32;
      case 64:
        return Copy::k64;
      default:
        return Copy::kOther;
    }
  }

  uint8_t* data_;
  uint32_t bytes_;
  uint32_t storage_;
  Copy copy_;
};

}  // namespace kavrel_cosim
