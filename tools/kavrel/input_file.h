// What a path names, checked before the tool reads from it: input_file_posix.cpp
// and input_file_windows.cpp.
#pragma once

#include <string>

namespace kavrel_cli {

// Throws InputError unless path names something to read from: a regular file, or
// with streams allowed also a pipe, a device or a socket. What it is instead is
// named ("is a folder"), since a folder would read like an empty or broken file.
void requireInputFile(const std::string& path, bool streamsAllowed);

}  // namespace kavrel_cli
