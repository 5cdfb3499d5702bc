// The aligned tables of `kavrel info` and the shell's `info` command.
#pragma once

#include <ostream>

#include "bitfile_model.h"

namespace kavrel_cli {

void printBitfileReport(std::ostream& out, const BitfileModel& model);

}  // namespace kavrel_cli
