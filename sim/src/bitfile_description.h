// What a checked bitfile declares, as the JSON object that kavrelsim_describeBitfile
// hands out (kavrel_sim.h gives its members). Tools show a bitfile from this
// rather than reading the file themselves, so the format has one reader.
#pragma once

#include <string>

#include "bitfile.h"

namespace kavrel_sim {

std::string describeBitfile(const Bitfile& bitfile);

}  // namespace kavrel_sim
