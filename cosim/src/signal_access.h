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

// A one-bit port (VALID, READY, the clock): a byte holding 0 or 1. These are on
// the path of every cycle, so they skip the width dispatch.
inline bool flag(const Signal& s) {
  return *static_cast<const uint8_t*>(s.data) != 0;
}
inline void setFlag(const Signal& s, bool value) {
  *static_cast<uint8_t*>(s.data) = value ? 1 : 0;
}

// A port as little-endian bytes: count bytes in, the rest of its storage cleared;
// count bytes out. Storage is little-endian on the hosts this runs on, words of
// wide ports included.
inline void writeBytes(const Signal& s, const void* bytes, uint32_t count) {
  const uint32_t storage = storageBytes(s.bits);
  // The common element sizes fill their storage exactly: one fixed-size copy.
  if (count == storage) {
    switch (count) {
      case 1:
        std::memcpy(s.data, bytes, 1);
        return;
      case 2:
        std::memcpy(s.data, bytes, 2);
        return;
      case 4:
        std::memcpy(s.data, bytes, 4);
        return;
      case 8:
        std::memcpy(s.data, bytes, 8);
        return;
    }
  }
  std::memcpy(s.data, bytes, count);
  if (count < storage) std::memset(static_cast<uint8_t*>(s.data) + count, 0, storage - count);
}

inline void readBytes(const Signal& s, void* bytes, uint32_t count) {
  switch (count) {
    case 4:
      std::memcpy(bytes, s.data, 4);
      return;
    case 8:
      std::memcpy(bytes, s.data, 8);
      return;
    default:
      std::memcpy(bytes, s.data, count);
  }
}

}  // namespace kavrel_cosim
