// The entry points behind the C functions of the three service libraries. They
// are the only C++ symbols libkavrel_sim.so exports; each library's C functions
// forward to them.
#pragma once

#include <cstdint>

#include "kavrel_sim/kavrel_sim.h"
#include "trevodevenum/i_fpga_session.h"

namespace kavrel_sim::service {

KAVREL_SIM_API int32_t initializeHandles();
KAVREL_SIM_API int32_t getSessionHandle(uint32_t* handle);
KAVREL_SIM_API int32_t releaseSessionHandle(uint32_t handle);

KAVREL_SIM_API int32_t initializeEnumerator();
KAVREL_SIM_API int32_t finalizeEnumerator();
KAVREL_SIM_API int32_t getHost(int32_t reserved, trevo::IHost** host);
KAVREL_SIM_API int32_t enumeratorSession(const char* resource, int32_t reserved,
                                         trevo::IFpgaSession** session);

KAVREL_SIM_API int32_t serverSession(const char* resource, uint32_t handle,
                                     trevo::IFpgaSession** session);
KAVREL_SIM_API int32_t populateTraditional(uint32_t handle, trevo::ITraditionalSession* t);
KAVREL_SIM_API int32_t unpopulateTraditional(uint32_t handle);

}  // namespace kavrel_sim::service
