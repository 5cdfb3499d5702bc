/*
 * Names one word of a register access for failure messages.
 */
#include "register_access.h"

#include <cstdio>

namespace kavrel_cosim {

// The address stays unaligned: a 1-byte register at 0x6 prints 0x6, though the bus carries 0x4.
std::string RegisterAccess::what(size_t word) const {
  char address[16];
  std::snprintf(address, sizeof address, "0x%x", byteAddress(word));
  return std::string("AXI4-Lite ") + (write_ ? "write" : "read") + " of " + address + " (" +
         r_.name + ")";
}

}  // namespace kavrel_cosim
