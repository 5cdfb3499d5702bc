#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/output_files.h"

namespace kavrel_cli::platform {

const char kFolderSeparators[] = "/";

namespace {

// The permissions a plain create would give: 0666 less the umask.
mode_t createMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

Existing examineForWriting(const std::string& path, std::FILE** stream, std::string* why) {
  *stream = nullptr;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return Existing::Nothing;
  if (S_ISDIR(st.st_mode)) return Existing::Folder;
  if (S_ISREG(st.st_mode)) return Existing::RegularFile;
  *stream = std::fopen(path.c_str(), "wb");
  if (*stream == nullptr) *why = std::strerror(errno);
  return Existing::Stream;
}

std::FILE* createTemporaryBeside(const std::string& path, std::string* temporary,
                                 std::string* why) {
  *temporary = path + ".partial-XXXXXX";
  const int fd = mkstemp(temporary->data());
  if (fd < 0) {
    *why = std::strerror(errno);
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    *why = std::strerror(errno);
    ::close(fd);
    unlink(temporary->c_str());
  }
  return file;
}

bool syncToDisk(std::FILE* file, std::string* why) {
  if (fsync(fileno(file)) == 0) return true;
  *why = std::strerror(errno);
  return false;
}

bool moveIntoPlace(const std::string& temporary, const std::string& path, bool replace, bool* taken,
                   std::string* why) {
  *taken = false;
  // mkstemp made the file owner-only.
  chmod(temporary.c_str(), createMode());
  if (replace) {
    if (rename(temporary.c_str(), path.c_str()) == 0) return true;
    *why = std::strerror(errno);
    return false;
  }
  // A link fails when the name was taken meanwhile, so nothing is replaced.
  if (link(temporary.c_str(), path.c_str()) != 0) {
    *taken = errno == EEXIST;
    *why = std::strerror(errno);
    return false;
  }
  unlink(temporary.c_str());
  return true;
}

void removeFile(const std::string& path) {
  unlink(path.c_str());
}

}  // namespace kavrel_cli::platform
