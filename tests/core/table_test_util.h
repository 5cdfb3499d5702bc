// The session table as the library fills it, and handles made of slot and tag, for
// the tests of the table and of its entries.
#pragma once

#include <cstdint>

#include "source/kavrel/fpga_session_table_entry.h"
#include "source/kavrel/session_table.h"
#include "trevodevenum/session_handle.h"

namespace kavrel_test {

using trevo::FpgaSessionTableEntry;
using Table = trevo::SessionTable<FpgaSessionTableEntry>;

// The handle of slot with tag.
constexpr uint32_t handle(uint32_t slot, uint32_t tag) {
  return trevo::makeHandle(slot, tag);
}

}  // namespace kavrel_test
