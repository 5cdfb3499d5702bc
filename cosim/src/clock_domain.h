// One clock of a design with several, and when its edges come.
//
// Edge e of a clock of f Hz comes at e / (2 f) seconds, in whole picoseconds:
// even edges fall, odd ones rise, so cycle k is the falling edge 2k and the rising
// edge 2k + 1. Each edge's time is computed from its number, not by adding
// periods, so that rounding never adds up over a long run; two clocks whose edges
// meet (50 and 150 MHz every 20 ns) meet exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kavrel_cosim/design.h"

namespace kavrel_cosim {

struct ClockDomain {
  static constexpr uint64_t kPicosecondsPerSecond = 1000000000000ull;

  Signal clk, rst;
  uint64_t hz = 0;
  uint64_t edge = 0;            // the next edge
  uint64_t at = 0;              // its time in picoseconds since the image's load
  bool bus = false;             // it times the register port
  std::vector<size_t> in, out;  // the streams it times: indexes of the adapter's lists

  bool rises() const { return edge % 2 == 1; }
  void next() {
    ++edge;
    at = static_cast<uint64_t>(static_cast<unsigned __int128>(edge) * kPicosecondsPerSecond /
                               (2 * hz));
  }
};

}  // namespace kavrel_cosim
