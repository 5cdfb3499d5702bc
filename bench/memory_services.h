// The outside services for a copy of the library whose sessions live in memory
// (libKavrelInMemory.so): session handles, a host that answers the table's block
// size, and an enumerator that hands out a MemorySession for any resource name.
// The server is never needed, since the enumerator serves every name.
#pragma once

#include <atomic>
#include <cstdint>

#include "trevodevenum/i_fpga_session.h"

extern "C" {

// The session object the enumerator handed out last, or none; so that a benchmark
// can call the very object the library holds for the session it just opened.
__attribute__((visibility("default"))) trevo::IFpgaSession* kavrelbench_lastSession(void);

// The design floor of a register read (the two atomic operations on a use count
// around the object's call) behind a call into a shared object, as every export
// of the library is: what no export of this design can undercut.
__attribute__((visibility("default"))) int32_t kavrelbench_countedReadU32(
    std::atomic<int32_t>* uses, trevo::IFpgaSession* object, uint32_t offset, uint32_t* value);

}  // extern "C"
