/*
 * Cuts a line into words in one pass from left to right, joining bare and quoted stretches that
 * touch into one word, so a"b c"d gives ab cd.
 */
#include "shell/tokens.h"

#include "failure.h"

namespace kavrel_cli {

std::vector<std::string> tokenize(std::string_view line) {
  std::vector<std::string> words;
  size_t i = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (i < line.size()) {
    while (i < line.size() && blank(line[i])) ++i;
    if (i == line.size() || line[i] == '#') break;
    std::string word;
    while (i < line.size() && !blank(line[i])) {
      if (line[i] != '"') {
        word += line[i++];
        continue;
      }
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        // A backslash before any other character stays in the word.
        if (c == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) c = line[i++];
        word += c;
      }
      if (!closed) throw UsageError("a quoted word is not closed");
    }
    // Pushed even when empty, so "" gives an empty word.
    words.push_back(std::move(word));
  }
  return words;
}

}  // namespace kavrel_cli
