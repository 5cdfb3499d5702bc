/*
 * Holds rows of text until print(), which needs them all to find each column's width before it
 * writes the first line.
 */
#include "text_table.h"

#include <algorithm>

#include "printable.h"

namespace kavrel_cli {

TextTable::TextTable(std::vector<std::string> headers) : headers_(std::move(headers)) {
  for (std::string& h : headers_) {
    const bool right = !h.empty() && h.back() == '>';
    if (right) h.pop_back();
    right_.push_back(right);
  }
}

void TextTable::add(std::vector<std::string> row) {
  // Short rows gain empty cells and extra cells are dropped, so print() can index every row by
  // column. Cells are made printable now so that widths are measured on the text shown.
  row.resize(headers_.size());
  // Cells show names and texts of bitfiles and targets.
  for (std::string& cell : row) cell = printable(cell);
  rows_.push_back(std::move(row));
}

void TextTable::print(std::ostream& out, const std::string& indent) const {
  std::vector<size_t> width(headers_.size());
  for (size_t c = 0; c < headers_.size(); ++c) {
    width[c] = headers_[c].size();
    for (const auto& row : rows_) width[c] = std::max(width[c], row[c].size());
  }
  auto line = [&](const std::vector<std::string>& cells) {
    std::string text = indent;
    for (size_t c = 0; c < cells.size(); ++c) {
      const std::string pad(width[c] - cells[c].size(), ' ');
      // A last column aligned left gets no padding. In a right column of width 8, "3" follows
      // seven spaces.
      text += right_[c] ? pad + cells[c] : cells[c] + (c + 1 < cells.size() ? pad : "");
      if (c + 1 < cells.size()) text += "  ";
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out << text << '\n';
  };
  line(headers_);
  std::vector<std::string> rule;
  for (size_t w : width) rule.push_back(std::string(w, '-'));
  line(rule);
  for (const auto& row : rows_) line(row);
}

}  // namespace kavrel_cli
