// The simulated target's view of the operating system's files and libraries: the
// few operations its readers and its plugin loader need, each with one
// implementation for POSIX systems (files_posix.cpp) and one for Windows
// (files_windows.cpp); what both share is in file_kinds.cpp. Paths are UTF-8 text
// everywhere above this layer; the Windows side converts them to wide text here,
// at the edge.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace kavrel_sim::platform {

// What an open file is, for the sentence that refuses anything but a regular file.
enum class FileKind { Regular, Folder, Pipe, Socket, Device, Link, Other };

// "a named pipe", "a device", ...: how a sentence names a kind of file.
const char* describeKind(FileKind kind);

// What a file is opened for. Code is a library about to be loaded: a link as the
// last part of its path is opened as itself rather than followed, and on Windows
// nobody may change, rename or remove the file while it is open.
enum class OpenFor { Data, Code };

// One file opened for reading; closed when it goes. Opening never waits for a
// pipe's writer, never makes a terminal the process's controlling one and never
// lets a pipe's server act as this user, so that a file that is not a regular
// file can be looked at and refused.
class InputFile {
 public:
  explicit InputFile(const std::string& path, OpenFor use = OpenFor::Data);
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  bool isOpen() const { return open_; }
  // Why the last operation failed, as the system says it.
  const std::string& error() const { return error_; }

  // false (and error()) when the file cannot be examined.
  bool examine(FileKind* kind, uint64_t* size);
  // Bytes read into buffer: 0 at the end, -1 on failure.
  int64_t read(void* buffer, size_t bytes);
  int64_t readAt(void* buffer, size_t bytes, uint64_t offset);
  // The real path of the open file itself (links resolved), or "" with error().
  std::string realPath();
  // "" when only its owner (this user, or the system's administrators) may change
  // the file; otherwise the sentence that says who else may.
  std::string othersMayChange();

  // The system's handle: a descriptor on POSIX, a HANDLE on Windows.
  intptr_t native() const { return handle_; }
  // Gives the handle to the caller, who closes it.
  intptr_t release();

 private:
  intptr_t handle_;
  bool open_ = false;
  std::string error_;
};

// The real path of path (every link resolved), or "" with *error set.
std::string realPathOf(const std::string& path, std::string* error);
// true for a path that does not depend on the working folder ("/x", "C:\x").
bool isAbsolutePath(const std::string& path);
// The character that separates folders in a list of them (PATH-like): ':' or ';'.
char pathListSeparator();
// The folder folder holds path (itself or any folder below it): both real paths,
// compared as the file system compares names.
bool folderHolds(const std::string& folder, const std::string& path);

// What the system tells of a file that any change to it also changes: the file's
// identity, its size, and its modification and change times in nanoseconds.
struct FileStamp {
  uint64_t device = 0;
  uint64_t file = 0;
  uint64_t size = 0;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  bool operator==(const FileStamp& o) const {
    return device == o.device && file == o.file && size == o.size && modifiedNs == o.modifiedNs &&
           changedNs == o.changedNs;
  }
};
// false when path cannot be looked at.
bool stampOf(const char* path, FileStamp* stamp);
// The wall clock that file times are taken from, in nanoseconds.
int64_t fileClockNs();

// The value of the environment variable name as UTF-8 text; false when it is not set.
bool environmentVariable(const char* name, std::string* value);

// The user's folder of configuration files for Kavrel ("~/.config/kavrel",
// "%APPDATA%\kavrel"), or "" when the environment names none.
std::string userConfigFolder();
// The folder separator of paths this layer builds.
char folderSeparator();

}  // namespace kavrel_sim::platform

namespace kavrel_sim::platform {

// Creates (or empties) the file at path for writing, readable by its owner only
// where the system has such modes; a link planted at its name is not followed,
// and a named pipe is not waited on. nullptr with *why when it cannot.
std::FILE* createPrivateFile(const char* path, std::string* why);

}  // namespace kavrel_sim::platform
