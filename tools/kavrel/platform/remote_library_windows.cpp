#include "remote_library.h"

namespace kavrel_cli {

// The target server's client is built on gRPC, which has no MinGW build to link
// against: every command that needs a server says so instead.
void* remoteLibraryFunction(const char*, std::string* why) {
  *why =
      "target servers are not reachable from the Windows build: its client library needs "
      "gRPC, which is not built for Windows here";
  return nullptr;
}

}  // namespace kavrel_cli
