// Every status code the library and the simulated target produce, with its name,
// meaning and origin, built from their X-macro tables; no code is listed here by hand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel_cli {

struct StatusInfo {
  int32_t code;
  const char* name;
  const char* meaning;
  const char* origin;  // "library" or "simulated target"
};

// The library's codes first, then the simulated target's, each in table order.
const std::vector<StatusInfo>& allStatuses();

const StatusInfo* findStatus(int32_t code);
// By name, with or without the leading 'k' ("StatusInvalidSession" also matches).
const StatusInfo* findStatusByName(std::string_view name);

// The whole docs/status-codes.md page.
std::string statusMarkdown();

}  // namespace kavrel_cli
