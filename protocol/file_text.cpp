/*
 * Reads files byte for byte; trimming is a separate step for the caller.
 */
#include "file_text.h"

#include <fstream>
#include <sstream>

namespace kavrel_wire {

bool readFileText(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  // An empty file sets the fail bit on s, not on in, so it still succeeds with empty text.
  s << in.rdbuf();
  if (in.bad()) return false;
  *text = s.str();
  return true;
}

std::string withoutTrailingSpace(std::string text) {
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
    text.pop_back();
  return text;
}

}  // namespace kavrel_wire
