// The JSON text of a bitfile read into a tree, refusing what a plain JSON reader
// would let through: nesting deeper than the bitfile limit (which would otherwise
// cost stack and memory in every later walk of the tree) and a member that appears
// twice in one object (where the last one would silently win).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace kavrel_sim {

// Fails with kSimStatusBitfileMalformed (not JSON), kSimStatusBitfileTooDeep or
// kSimStatusBitfileInvalid (a member twice), each with a sentence that starts with
// path and names the place in the file.
nlohmann::json readBitfileJson(const std::string& text, const std::string& path);

}  // namespace kavrel_sim
