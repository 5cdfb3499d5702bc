// How a sentence names a kind of file; the one word that differs is what a link is
// called on each platform.
#include "platform/files.h"

namespace kavrel_sim::platform {

const char* describeKind(FileKind kind) {
  switch (kind) {
    case FileKind::Regular:
      return "a regular file";
    case FileKind::Folder:
      return "a folder";
    case FileKind::Pipe:
      return "a named pipe";
    case FileKind::Socket:
      return "a socket";
    case FileKind::Device:
      return "a device";
    case FileKind::Link:
#ifdef _WIN32
      return "a link (reparse point)";
#else
      return "a symbolic link";
#endif
    case FileKind::Other:
      break;
  }
  return "a special file";
}

}  // namespace kavrel_sim::platform
