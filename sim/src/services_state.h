// State that the simulated target's session objects share with every other
// provider's: session handles and traditional sessions live in the router
// (providers/router_api.h), once per process.
#pragma once

#include <cstdint>

#include "router_api.h"

namespace kavrel_sim {

using kavrel_providers::claimThreadHandle;
using kavrel_providers::newTraditionalSession;

}  // namespace kavrel_sim
