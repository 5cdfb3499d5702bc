// Words of the bitfile checks' sentences that are worked out, not written: the
// member most likely meant by one the format does not know, and the element types.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace kavrel_sim {

// "; did you mean \"registers\"?" when one of known is close to word (a few
// letters typed wrong, missing, extra or swapped; case ignored), else "".
std::string didYouMean(const std::string& word, std::initializer_list<const char*> known);
std::string didYouMean(const std::string& word, const std::vector<const char*>& known);

// "Bool, U8, ..., Dbl": the element type names in the service's order.
const std::string& elementTypeNames();

}  // namespace kavrel_sim
