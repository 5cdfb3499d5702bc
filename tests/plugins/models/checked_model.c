/* A plugin that checks its own configuration, as the built-in models do:
 * "input" must name a host-to-target FIFO and "limit", when given, must be 1 to
 * 100; no other member is allowed. It does nothing once created. */
#include "kavrel_sim/kavrel_sim_plugin.h"

static const char* const kMembers[] = {"input", "limit", NULL};

static int32_t check(const KavrelSimHost* host, KavrelSimPort* port) {
  const char* input = NULL;
  KavrelSimFifoInfo fifo;
  int64_t limit = 1;
  if (host->configString(port, "input", &input) != 0)
    return host->configInvalid(port, NULL, "needs \"input\", a FIFO's name");
  if (host->findFifo(port, input, &fifo) != 0 || fifo.targetToHost)
    return host->configInvalid(port, "input", "must name a host-to-target FIFO");
  if (host->configInteger(port, "limit", &limit) == 0 && (limit < 1 || limit > 100))
    return host->configInvalid(port, "limit", "must be 1 to 100");
  return 0;
}

static int32_t create(const KavrelSimHost* host, KavrelSimPort* port, void** model) {
  (void)host;
  (void)port;
  *model = NULL;
  return 0;
}

static const KavrelSimModel kChecked = {
    .size = sizeof(KavrelSimModel),
    .version = KAVREL_SIM_PLUGIN_VERSION,
    .name = "checked",
    .create = create,
    .members = kMembers,
    .checkConfig = check,
};

KAVREL_SIM_PLUGIN_ENTRY {
  return simVersion >= KAVREL_SIM_PLUGIN_VERSION ? &kChecked : NULL;
}
