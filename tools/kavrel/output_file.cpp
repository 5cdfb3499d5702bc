#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "failure.h"
#include "input_file.h"

namespace kavrel_cli {

namespace {

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The permissions a plain create would give: 0666 less the umask.
mode_t createMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

OutputFile::OutputFile(std::string path, bool replace) : path_(std::move(path)), replace_(replace) {
  struct stat st {};
  if (stat(path_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw InputError(path_ + ": is a folder, not a file to write");
    if (!S_ISREG(st.st_mode)) {
      // A pipe or a device (/dev/stdout) holds nothing to lose: it is written as it is.
      file_ = std::fopen(path_.c_str(), "wb");
      if (file_ == nullptr)
        throw InputError(path_ + ": cannot be opened for writing (" + std::strerror(errno) + ")");
      return;
    }
    if (!replace_) throw InputError(path_ + ": exists; give --force to replace it");
  }
  temporary_ = path_ + ".partial-XXXXXX";
  const int fd = mkstemp(temporary_.data());
  if (fd < 0)
    throw InputError(path_ + ": cannot create a file in " + folderOf(path_) + " (" +
                     std::strerror(errno) + ")");
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    ::close(fd);
    unlink(temporary_.c_str());
    throw InputError(temporary_ + ": cannot be written");
  }
}

OutputFile::~OutputFile() {
  if (!done_) abandon();
}

void OutputFile::write(const void* bytes, size_t size) {
  if (size == 0) return;
  if (std::fwrite(bytes, 1, size, file_) != size)
    throw InputError(writtenPath() + ": write failed (" + std::strerror(errno) + ")");
  written_ += size;
}

void OutputFile::closeFile() {
  if (file_ == nullptr) return;
  // A pipe or a terminal cannot be synced, and need not be.
  const bool ok = std::fflush(file_) == 0 && (temporary_.empty() || fsync(fileno(file_)) == 0);
  const int error = errno;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!ok || !closed)
    throw InputError(writtenPath() + ": write failed (" + std::strerror(ok ? errno : error) + ")");
}

void OutputFile::commit() {
  closeFile();
  done_ = true;
  if (temporary_.empty()) return;
  done_ = false;
  // mkstemp made the file owner-only; the result gets what a plain create gives.
  chmod(temporary_.c_str(), createMode());
  if (replace_) {
    if (rename(temporary_.c_str(), path_.c_str()) != 0)
      throw InputError("cannot rename " + temporary_ + " to " + path_ + " (" +
                       std::strerror(errno) + "); the elements are in " + temporary_);
  } else {
    // A link fails when the name was taken meanwhile, so nothing is replaced.
    if (link(temporary_.c_str(), path_.c_str()) != 0) {
      const int error = errno;
      throw InputError(error == EEXIST
                           ? path_ + ": was created meanwhile; the elements are in " + temporary_
                           : "cannot move " + temporary_ + " to " + path_ + " (" +
                                 std::strerror(error) + "); the elements are in " + temporary_);
    }
    unlink(temporary_.c_str());
  }
  done_ = true;
}

std::string OutputFile::abandon() {
  done_ = true;
  try {
    closeFile();
  } catch (const InputError&) {
    // What arrived may be incomplete; it stays for the user to look at.
  }
  if (temporary_.empty()) return "";
  if (written_ == 0) {
    unlink(temporary_.c_str());
    return "";
  }
  return temporary_;
}

}  // namespace kavrel_cli
