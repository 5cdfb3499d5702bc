// What a path names, checked before the tool reads from it.
#pragma once

#include <sys/types.h>

#include <string>

namespace kavrel_cli {

// Throws InputError unless path names something to read from: a regular file, or
// with streams allowed also a pipe, a device or a socket. What it is instead is
// named ("is a folder"), since a folder would read like an empty or broken file.
void requireInputFile(const std::string& path, bool streamsAllowed);

// "a folder", "a named pipe", "a device", "a socket", or "not a regular file".
std::string describeFileKind(mode_t mode);

}  // namespace kavrel_cli
