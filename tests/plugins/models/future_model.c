/* A plugin built for an interface version the simulated target does not know. */
#include "kavrel_sim/kavrel_sim_plugin.h"

static const KavrelSimModel kFuture = {
    .size = sizeof(KavrelSimModel),
    .version = KAVREL_SIM_PLUGIN_VERSION + 1,
    .name = "from the future",
};

KAVREL_SIM_PLUGIN_ENTRY {
  (void)simVersion;
  return &kFuture;
}
