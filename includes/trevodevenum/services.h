// The C functions of the outside service libraries.
//
// libKavrel.so links against three shared libraries that provide them:
// libtrevosession.so (session handles), libtrevodevenum.so (finding a target by
// resource name) and libTrevoSrv.so (the FPGA server). The project ships its own
// simulated target as these libraries; a user with real drivers puts theirs in
// their place. The test suite links a scriptable double of all three instead.
#pragma once

#include <cstdint>

#include "trevodevenum/i_fpga_session.h"

// A Windows service DLL exports every function it defines.
#if defined(_WIN32)
#define TREVO_SERVICE_API
#elif defined(__GNUC__)
#define TREVO_SERVICE_API __attribute__((visibility("default")))
#else
#define TREVO_SERVICE_API
#endif

extern "C" {

// Session handles: slot index in bits 31-16, a non-zero tag in bits 11-0.
TREVO_SERVICE_API int32_t trevosession_initialize(void);
TREVO_SERVICE_API int32_t trevosession_GetSessionHandle(uint32_t* handle);
TREVO_SERVICE_API int32_t trevosession_ReleaseSessionHandle(uint32_t handle);

// Device enumeration.
TREVO_SERVICE_API int32_t trevodevenum_initialize(void);
TREVO_SERVICE_API int32_t trevodevenum_getHost(int32_t reserved, trevo::IHost** host);
// The caller holds one reference to the object it receives.
TREVO_SERVICE_API int32_t trevodevenum_getFpgaSession(const char* resource, int32_t reserved,
                                                      trevo::IFpgaSession** session);
TREVO_SERVICE_API int32_t trevodevenum_finalize(void);

// The FPGA server.
TREVO_SERVICE_API int32_t TrevoSrv_open_IFpgaSession(const char* resource, uint32_t handle,
                                                     trevo::IFpgaSession** session);
TREVO_SERVICE_API int32_t
TrevoSrv_populate_traditionalSession(uint32_t handle, trevo::ITraditionalSession* traditional);
TREVO_SERVICE_API int32_t TrevoSrv_unpopulate_traditionalSession(uint32_t handle);

}  // extern "C"
