// "Did you mean" for names that do not exist.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kavrel_cli {

// The name closest to word, when it is close enough to be the one meant (a few
// letters typed wrong, missing, extra or swapped; case ignored); else "".
std::string closestName(std::string_view word, const std::vector<std::string>& names);

// "; did you mean \"Gain\"?" for the closest name, else "".
std::string didYouMean(std::string_view word, const std::vector<std::string>& names);

}  // namespace kavrel_cli
