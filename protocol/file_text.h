// The files both sides read: certificates, keys, CA roots and tokens.
#pragma once

#include <cstddef>
#include <string>

namespace kavrel_wire {

// No certificate chain, key, set of roots or token is larger.
inline constexpr size_t kMaxFileTextBytes = 1 << 20;

// The whole of a regular file into *text. A path that names something else (a
// named pipe, a device, a folder), a file larger than kMaxFileTextBytes, or one
// that cannot be opened or read gives false and *why a sentence naming the path
// and the cause. The file is opened without blocking, so a pipe never hangs the
// caller, and never more than the bound is read, so a device never floods it.
bool readFileText(const std::string& path, std::string* text, std::string* why = nullptr);

// A token as a file holds it: without the line end (and spaces) an editor or
// `echo` leaves behind.
std::string withoutTrailingSpace(std::string text);

}  // namespace kavrel_wire
