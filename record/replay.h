// A recording's calls made again on a target, in the order they began, stopping
// at the first call whose status, result, outputs or data differ from the
// recorded ones.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "recording.h"
#include "trevodevenum/i_fpga_session.h"

namespace kavrel_record {

struct ReplayOptions {
  std::string bitfile;  // when set, every open opens this bitfile instead
};

struct ReplayReport {
  bool diverged = false;
  uint64_t calls = 0;    // the calls made again
  std::string sentence;  // the divergence, or a summary without one
};

// Opens the object that a recorded session's first line stands for (origin
// "enumerator" or "server"); nullptr with the reason when it cannot.
using OpenSession =
    std::function<trevo::IFpgaSession*(const RecordedCall& first, std::string* why)>;

ReplayReport replay(const Recording& recording, const OpenSession& open,
                    const ReplayOptions& options);

}  // namespace kavrel_record
