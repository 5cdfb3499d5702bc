// Splits one shell line into words: blanks separate them, double quotes keep
// blanks inside a word (\" and \\ inside quotes), and '#' starting a word begins a
// comment that runs to the end of the line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kavrel_cli {

std::vector<std::string> tokenize(std::string_view line);

}  // namespace kavrel_cli
