#include "bitfile_words.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "trevodevenum/element_types.h"

namespace kavrel_sim {
namespace {

bool sameLetter(char a, char b) {
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

// Edits from a to b (insertions, deletions, substitutions, swaps of neighbours),
// in three rows of the table, so that a long word costs no more memory than that.
size_t edits(const std::string& a, const char* b) {
  const size_t m = std::strlen(b);
  std::vector<size_t> twoBack(m + 1), previous(m + 1), current(m + 1);
  for (size_t j = 0; j <= m; ++j) previous[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (size_t j = 1; j <= m; ++j) {
      const size_t cost = sameLetter(a[i - 1], b[j - 1]) ? 0 : 1;
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
      if (i > 1 && j > 1 && sameLetter(a[i - 1], b[j - 2]) && sameLetter(a[i - 2], b[j - 1]))
        current[j] = std::min(current[j], twoBack[j - 2] + 1);
    }
    std::swap(twoBack, previous);
    std::swap(previous, current);
  }
  return previous[m];
}

}  // namespace

std::string didYouMean(const std::string& word, std::initializer_list<const char*> known) {
  return didYouMean(word, std::vector<const char*>(known));
}

std::string didYouMean(const std::string& word, const std::vector<const char*>& known) {
  // A third of the word's letters may be wrong, at least one and at most three,
  // and never the whole name.
  const size_t allowed = std::clamp<size_t>(word.size() / 3, 1, 3);
  const char* best = nullptr;
  size_t bestEdits = allowed + 1;
  for (const char* name : known) {
    const size_t length = std::strlen(name);
    // The lengths alone tell when no name is close; a long word is not compared.
    if (std::max(length, word.size()) - std::min(length, word.size()) > allowed) continue;
    const size_t d = edits(word, name);
    if (d < bestEdits && d < length) {
      best = name;
      bestEdits = d;
    }
  }
  return best != nullptr ? "; did you mean \"" + std::string(best) + "\"?" : "";
}

const std::string& elementTypeNames() {
  static const std::string names = [] {
    std::string list;
#define KAVREL_SIM_TYPE_NAME_(Name, CType) list += (list.empty() ? "" : ", ") + std::string(#Name);
    KAVREL_FOR_EACH_ELEMENT_TYPE(KAVREL_SIM_TYPE_NAME_)
#undef KAVREL_SIM_TYPE_NAME_
    return list;
  }();
  return names;
}

}  // namespace kavrel_sim
