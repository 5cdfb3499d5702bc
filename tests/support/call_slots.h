// The call slots (shared memory of a local client's sessions on a target
// server) that this process has mapped, for tests that write into them as a
// hostile client would.
#pragma once

#include <cstdint>
#include <fstream>
#include <set>
#include <string>

namespace kavrel_test {

// Their start addresses; a session's slot is the one its open added.
inline std::set<uintptr_t> mappedCallSlots() {
  std::set<uintptr_t> slots;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find("kavrel-call-slot") != std::string::npos)
      slots.insert(std::stoull(line.substr(0, line.find('-')), nullptr, 16));
  return slots;
}

}  // namespace kavrel_test
