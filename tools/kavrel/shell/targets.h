// Turns what a user writes for a register, FIFO or interrupt into the arguments
// the exports take, using the session's bitfile for names and types.
//
//   register:  NAME | OFFSET | NAME:TYPE | OFFSET:TYPE      (Count, 0x230:U32)
//   FIFO:      NAME | NUMBER | NUMBER:TYPE | NUMBER:Composite:SIZE
//   interrupts: a comma-separated list of names and numbers 0-31, "all" for every
//              interrupt of the bitfile, or mask:0xMASK
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bitfile_model.h"
#include "fifo_transfer.h"

namespace kavrel_cli {

struct RegisterTarget {
  uint32_t argument = 0;  // the register argument of the exports
  ElementType type = ElementType::U32;
  uint32_t length = 1;  // from the bitfile; 1 when unknown
  bool known = false;   // the bitfile declares it
  std::string label;    // its name, or its offset in hexadecimal
};

struct FifoTarget {
  FifoEndpoint endpoint;
  bool directionKnown = false;
  bool targetToHost = false;
  std::optional<uint64_t> depth;
};

RegisterTarget resolveRegister(const BitfileModel* model, std::string_view word);
FifoTarget resolveFifo(const BitfileModel* model, KavrelSession session, std::string_view word);
uint32_t resolveIrqs(const BitfileModel* model, std::string_view word);
// "0x00000008 (Done)"
std::string describeIrqs(const BitfileModel* model, uint32_t mask);
// The names of a bitfile's registers, FIFOs or interrupts, in its order.
template <typename Info>
std::vector<std::string> namesOf(const std::vector<Info>& infos);

// "0x230"
std::string hex(uint64_t value, int digits = 0);

}  // namespace kavrel_cli
