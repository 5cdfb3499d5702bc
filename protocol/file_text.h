// The files both sides read: certificates, keys, CA roots and tokens.
#pragma once

#include <string>

namespace kavrel_wire {

// The whole file into *text; false when it cannot be opened or read.
bool readFileText(const std::string& path, std::string* text);

// A token as a file holds it: without the line end (and spaces) an editor or
// `echo` leaves behind.
std::string withoutTrailingSpace(std::string text);

}  // namespace kavrel_wire
