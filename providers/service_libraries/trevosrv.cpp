// libTrevoSrv.so: the router's FPGA server, with its opens routed as the
// enumerator's are, and its register of traditional sessions.
#include "router_api.h"
#include "trevodevenum/services.h"

extern "C" {

int32_t TrevoSrv_open_IFpgaSession(const char* resource, uint32_t handle,
                                   trevo::IFpgaSession** session) {
  return kavrel_providers::openSession(resource, true, handle, session);
}

int32_t TrevoSrv_populate_traditionalSession(uint32_t handle,
                                             trevo::ITraditionalSession* traditional) {
  return kavrel_providers::populateTraditional(handle, traditional);
}

int32_t TrevoSrv_unpopulate_traditionalSession(uint32_t handle) {
  return kavrel_providers::unpopulateTraditional(handle);
}

}  // extern "C"
