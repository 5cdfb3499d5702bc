// libTrevoSrv.so of the simulated target: the server's own opens and its register
// of traditional sessions.
#include "service_api.h"
#include "trevodevenum/services.h"

extern "C" {

int32_t TrevoSrv_open_IFpgaSession(const char* resource, uint32_t handle,
                                   trevo::IFpgaSession** session) {
  return kavrel_sim::service::serverSession(resource, handle, session);
}

int32_t TrevoSrv_populate_traditionalSession(uint32_t handle,
                                             trevo::ITraditionalSession* traditional) {
  return kavrel_sim::service::populateTraditional(handle, traditional);
}

int32_t TrevoSrv_unpopulate_traditionalSession(uint32_t handle) {
  return kavrel_sim::service::unpopulateTraditional(handle);
}

}  // extern "C"
