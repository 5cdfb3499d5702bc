// The JSON text of a bitfile read into a tree, refusing what a plain JSON reader
// would let through: nesting deeper than the bitfile limit (which would otherwise
// cost stack and memory in every later walk of the tree) and a member that appears
// twice in one object (where the last one would silently win). Objects keep their
// members in the order the file gives them, so that what is shown or handed on
// (a plugin's configuration, the text without the bitstream) reads as written.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace kavrel_sim {

// Fails with kSimStatusBitfileMalformed (not JSON), kSimStatusBitfileTooDeep or
// kSimStatusBitfileInvalid (a member twice), each with a sentence that starts with
// path and names the place in the file.
nlohmann::ordered_json readBitfileJson(const std::string& text, const std::string& path);

// A value as the bitfile's sentences quote it: its JSON, cut short past 40
// characters.
template <typename Json>
std::string quotedValue(const Json& v) {
  std::string s = v.dump();
  if (s.size() > 40) s = s.substr(0, 37) + "...";
  return s;
}

}  // namespace kavrel_sim
