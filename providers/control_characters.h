// Names and paths read from files (bitfiles, the targets configuration, plugin
// configurations) hold no control character: a NUL would cut
// the C text they become, and the others would reach a terminal or a log as
// commands.
#pragma once

#include <string_view>

namespace kavrel_providers {

// True when text holds a byte below 0x20 (NUL, tab, line ends, escape) or DEL.
inline bool hasControlCharacter(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return true;
  }
  return false;
}

}  // namespace kavrel_providers
