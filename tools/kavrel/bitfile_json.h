// What `kavrel info --json` prints: the bitfile model as one JSON object.
#pragma once

#include <nlohmann/json.hpp>

#include "bitfile_model.h"

namespace kavrel_cli {

nlohmann::ordered_json bitfileJson(const BitfileModel& model);

}  // namespace kavrel_cli
