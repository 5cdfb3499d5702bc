#include "suggestion.h"

#include <algorithm>
#include <cctype>

namespace kavrel_cli {

namespace {

char folded(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Edits between a and b, case ignored: insertions, deletions, substitutions and
// swaps of neighbours each count one.
size_t distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = folded(a[i - 1]) == folded(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && folded(a[i - 1]) == folded(b[j - 2]) &&
          folded(a[i - 2]) == folded(b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::string closestName(std::string_view word, const std::vector<std::string>& names) {
  // Long names are allowed more slips than short ones; a third of the word's
  // letters, at least one and at most three, and never the whole name.
  const size_t allowed = std::clamp<size_t>(word.size() / 3, 1, 3);
  const std::string* best = nullptr;
  size_t bestDistance = allowed + 1;
  for (const std::string& name : names) {
    if (name.size() <= 1 && word.size() <= 1) continue;
    const size_t d = distance(word, name);
    if (d < bestDistance && d < name.size()) {
      best = &name;
      bestDistance = d;
    }
  }
  return best != nullptr ? *best : "";
}

std::string didYouMean(std::string_view word, const std::vector<std::string>& names) {
  const std::string best = closestName(word, names);
  return best.empty() ? "" : "; did you mean \"" + best + "\"?";
}

}  // namespace kavrel_cli
