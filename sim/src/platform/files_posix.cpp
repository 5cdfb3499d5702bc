/*
 * Answers questions about files through POSIX calls and turns each failure into a return value
 * plus, in most cases, the text of errno. An InputFile owns one descriptor from its constructor
 * until its destructor or release(), and its methods ask about that descriptor rather than the
 * path, so a rename in between cannot switch the file under them. The free functions take paths or
 * environment variables and keep no state between calls.
 */
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"

namespace kavrel_sim::platform {
namespace {

FileKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISDIR(mode)) return FileKind::Folder;
  if (S_ISFIFO(mode)) return FileKind::Pipe;
  if (S_ISSOCK(mode)) return FileKind::Socket;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::Device;
  if (S_ISLNK(mode)) return FileKind::Link;
  return FileKind::Other;
}

// The mask drops the file type bits: a regular file's 0100664 gives "0664".
std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Seconds are widened to 64 bits before multiplying, so 2 s and 5 ns give 2'000'000'005 even where
// time_t is narrower.
int64_t nanoseconds(const timespec& t) {
  return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

InputFile::InputFile(const std::string& path, OpenFor use) {
  // O_NOFOLLOW makes the open fail with ELOOP when the last part of the path is a link; links
  // among the folders before it are still followed.
  const bool noFollow = use == OpenFor::Code;
  // O_NONBLOCK: a named pipe does not hold the open until a writer comes.
  handle_ = ::open(path.c_str(),
                   O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (noFollow ? O_NOFOLLOW : 0));
  open_ = handle_ >= 0;
  if (!open_) error_ = std::strerror(errno);
}

InputFile::~InputFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

intptr_t InputFile::release() {
  const intptr_t h = handle_;
  // -1 keeps the destructor from closing a descriptor that the caller now owns.
  handle_ = -1;
  open_ = false;
  return h;
}

bool InputFile::examine(FileKind* kind, uint64_t* size) {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_), &st) != 0) {
    error_ = std::strerror(errno);
    return false;
  }
  *kind = kindOf(st.st_mode);
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

int64_t InputFile::read(void* buffer, size_t bytes) {
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(handle_), buffer, bytes);
    // A signal that arrives before any byte is read is no failure, so the call is repeated. A
    // count below bytes is returned as it is; callers that need more must loop.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error_ = std::strerror(errno);
    return n;
  }
}

int64_t InputFile::readAt(void* buffer, size_t bytes, uint64_t offset) {
  for (;;) {
    // pread leaves the file position alone, so readAt can be mixed with read.
    const ssize_t n = ::pread(static_cast<int>(handle_), buffer, bytes, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error_ = std::strerror(errno);
    return n;
  }
}

std::string InputFile::realPath() {
  // The kernel's name for the open file: where it lies now, whatever path led to it.
  char opened[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(handle_);
  const ssize_t n = ::readlink(link.c_str(), opened, sizeof opened - 1);
  if (n <= 0) {
    error_ = std::strerror(errno);
    return "";
  }
  // readlink writes no terminating zero, hence the explicit length.
  return std::string(opened, static_cast<size_t>(n));
}

std::string InputFile::othersMayChange() {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_), &st) != 0)
    return std::string("cannot be examined (") + std::strerror(errno) + ")";
  if (st.st_uid != ::geteuid() && st.st_uid != 0)
    return "belongs to user " + std::to_string(st.st_uid) + ", neither to this user nor to root";
  // Mode 0664 has the group write bit (0664 & 0022 = 0020) and is refused; 0644 leaves 0 and
  // passes.
  if (st.st_mode & (S_IWGRP | S_IWOTH))
    return "may be changed by others than its owner (mode " + octal(st.st_mode) +
           "); 'chmod go-w' allows it";
  return "";
}

std::string realPathOf(const std::string& path, std::string* error) {
  char real[PATH_MAX];
  if (::realpath(path.c_str(), real) == nullptr) {
    *error = std::strerror(errno);
    return "";
  }
  return real;
}

bool isAbsolutePath(const std::string& path) {
  return !path.empty() && path[0] == '/';
}

char pathListSeparator() {
  return ':';
}

char folderSeparator() {
  return '/';
}

bool folderHolds(const std::string& folder, const std::string& path) {
  if (folder == "/") return true;
  // The separator check keeps "/opt/ab" out of "/opt/a", while "/opt/a/x" is held. The length test
  // comes first, so the index is in range and a name follows the separator. The root already ends
  // in '/', so it is handled above.
  return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

bool stampOf(const char* path, FileStamp* stamp) {
  struct stat st {};
  // stat follows links, so the stamp is that of the link's target.
  if (::stat(path, &st) != 0) return false;
  stamp->device = static_cast<uint64_t>(st.st_dev);
  stamp->file = static_cast<uint64_t>(st.st_ino);
  stamp->size = static_cast<uint64_t>(st.st_size);
  stamp->modifiedNs = nanoseconds(st.st_mtim);
  stamp->changedNs = nanoseconds(st.st_ctim);
  return true;
}

int64_t fileClockNs() {
  timespec now{};
  // CLOCK_REALTIME counts from the same epoch as st_mtim and st_ctim, which makes the results
  // comparable with a FileStamp.
  clock_gettime(CLOCK_REALTIME, &now);
  return nanoseconds(now);
}

bool environmentVariable(const char* name, std::string* value) {
  const char* v = std::getenv(name);
  // A variable set to nothing still counts as set; value is untouched only when the variable is
  // absent.
  if (v == nullptr) return false;
  *value = v;
  return true;
}

std::string userConfigFolder() {
  // A relative XDG_CONFIG_HOME is ignored and HOME is tried instead.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/')
    return std::string(xdg) + "/kavrel";
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return std::string(home) + "/.config/kavrel";
  return "";
}

std::FILE* createPrivateFile(const char* path, std::string* why) {
  const int fd =
      ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  std::FILE* f = nullptr;
  if (fd >= 0) {
    const int flags = ::fcntl(fd, F_GETFL);
    // O_NONBLOCK was wanted for the open alone; it is cleared so that later writes through the
    // stream block as usual. Once fdopen succeeds, fclose also closes the descriptor.
    if (flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) f = ::fdopen(fd, "w");
  }
  if (f == nullptr) {
    // Saved before close, which may overwrite errno.
    const int error = errno;
    if (fd >= 0) ::close(fd);
    *why = error == ELOOP ? "it is a symbolic link, which is never followed for a file written"
                          : std::strerror(error);
  }
  return f;
}

}  // namespace kavrel_sim::platform
