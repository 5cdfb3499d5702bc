// A table printed with its columns aligned, for terminal output.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kavrel_cli {

class TextTable {
 public:
  // A column whose header ends in '>' is aligned right (the '>' is not printed).
  explicit TextTable(std::vector<std::string> headers);
  void add(std::vector<std::string> row);
  bool empty() const { return rows_.empty(); }
  void print(std::ostream& out, const std::string& indent = "  ") const;

 private:
  std::vector<std::string> headers_;
  std::vector<bool> right_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace kavrel_cli
