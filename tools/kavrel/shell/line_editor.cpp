/*
 * Reads a stream line by line, flushing the prompt, if set, before each read.
 */
#include "shell/line_editor.h"

namespace kavrel_cli {

bool StreamLines::next(std::string* line) {
  if (!prompt_.empty()) out_ << prompt_ << std::flush;
  return static_cast<bool>(std::getline(in_, *line));
}

}  // namespace kavrel_cli
