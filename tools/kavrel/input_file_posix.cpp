#include "input_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "failure.h"

namespace kavrel_cli {

namespace {

// "a folder", "a named pipe", "a device", "a socket", or "not a regular file".
std::string describeFileKind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

void requireInputFile(const std::string& path, bool streamsAllowed) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) throw InputError(path + ": " + std::strerror(errno));
  if (S_ISREG(st.st_mode)) return;
  if (streamsAllowed && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode)))
    return;
  throw InputError(path + ": is " + describeFileKind(st.st_mode) + ", not a file");
}

}  // namespace kavrel_cli
