#include "output_file.h"

#include <cerrno>
#include <cstring>

#include "failure.h"
#include "platform/output_files.h"

namespace kavrel_cli {

namespace {

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of(platform::kFolderSeparators);
  if (slash == std::string::npos) return ".";
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

}  // namespace

OutputFile::OutputFile(std::string path, bool replace) : path_(std::move(path)), replace_(replace) {
  std::string why;
  switch (platform::examineForWriting(path_, &file_, &why)) {
    case platform::Existing::Folder:
      throw InputError(path_ + ": is a folder, not a file to write");
    case platform::Existing::Stream:
      // A pipe or a device (/dev/stdout) holds nothing to lose: it is written as it is.
      if (file_ == nullptr)
        throw InputError(path_ + ": cannot be opened for writing (" + why + ")");
      return;
    case platform::Existing::RegularFile:
      if (!replace_) throw InputError(path_ + ": exists; give --force to replace it");
      break;
    case platform::Existing::Nothing:
      break;
  }
  file_ = platform::createTemporaryBeside(path_, &temporary_, &why);
  if (file_ == nullptr) {
    temporary_.clear();
    throw InputError(path_ + ": cannot create a file in " + folderOf(path_) + " (" + why + ")");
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
  std::string why;
  bool ok = std::fflush(file_) == 0;
  if (!ok) why = std::strerror(errno);
  ok = ok && (temporary_.empty() || platform::syncToDisk(file_, &why));
  const bool closed = std::fclose(file_) == 0;
  if (ok && !closed) why = std::strerror(errno);
  file_ = nullptr;
  if (!ok || !closed) throw InputError(writtenPath() + ": write failed (" + why + ")");
}

void OutputFile::commit() {
  closeFile();
  done_ = true;
  if (temporary_.empty()) return;
  done_ = false;
  bool taken = false;
  std::string why;
  if (!platform::moveIntoPlace(temporary_, path_, replace_, &taken, &why))
    throw InputError(taken ? path_ + ": was created meanwhile; the elements are in " + temporary_
                           : "cannot move " + temporary_ + " to " + path_ + " (" + why +
                                 "); the elements are in " + temporary_);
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
    platform::removeFile(temporary_);
    return "";
  }
  return temporary_;
}

}  // namespace kavrel_cli
