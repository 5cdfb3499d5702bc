// The remote-target client library, libkavrel_remote.so, from the folder
// libKavrel.so was loaded from: the tool reaches a target server's own calls
// through it, and loads it (and gRPC with it) only when a command needs them.
// The Windows build has no such library (platform/remote_library_windows.cpp).
#pragma once

#include <string>

namespace kavrel_cli {

// The function of that name in the library, or nullptr with *why saying what is
// missing (the library or the function).
void* remoteLibraryFunction(const char* name, std::string* why);

}  // namespace kavrel_cli
