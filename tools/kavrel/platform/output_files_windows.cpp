#include <windows.h>

// After windows.h, which they build on.
#include <fcntl.h>
#include <io.h>

#include <random>

#include "platform/output_files.h"
#include "platform/windows_text.h"

namespace kavrel_cli::platform {

const char kFolderSeparators[] = "\\/";

using kavrel_sim::platform::systemMessage;
using kavrel_sim::platform::widened;

namespace {

HANDLE openExisting(const std::wstring& path, DWORD access) {
  // Backup semantics: a folder opens too, to be told apart.
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                     nullptr);
}

Existing diskKind(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return Existing::RegularFile;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? Existing::Folder
                                                            : Existing::RegularFile;
}

// A C stream over a handle, which it then owns; nullptr (the handle closed) when
// the runtime cannot make one.
std::FILE* streamOf(HANDLE h, std::string* why) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    *why = "no descriptor for the file";
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "wb");
  if (file == nullptr) {
    _close(fd);
    *why = "no stream for the file";
  }
  return file;
}

}  // namespace

Existing examineForWriting(const std::string& path, std::FILE** stream, std::string* why) {
  *stream = nullptr;
  const std::wstring wide = widened(path);
  if (wide.empty()) return Existing::Nothing;
  // Opened once for writing: a pipe's server counts each open as a client, so a
  // stream is written through the handle that looked at it.
  HANDLE h = openExisting(wide, GENERIC_WRITE);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Existing::Nothing;
    // A folder, or a file this user may not write: looked at without writing.
    h = openExisting(wide, FILE_READ_ATTRIBUTES);
    if (h == INVALID_HANDLE_VALUE) return Existing::Nothing;
    const bool disk = GetFileType(h) == FILE_TYPE_DISK;
    const Existing kind = disk ? diskKind(h) : Existing::Stream;
    CloseHandle(h);
    if (!disk) *why = systemMessage(error);
    return kind;
  }
  if (GetFileType(h) == FILE_TYPE_DISK) {
    const Existing kind = diskKind(h);
    CloseHandle(h);
    return kind;
  }
  *stream = streamOf(h, why);
  return Existing::Stream;
}

std::FILE* createTemporaryBeside(const std::string& path, std::string* temporary,
                                 std::string* why) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    *temporary = path + ".partial-";
    for (int i = 0; i < 6; ++i) *temporary += kLetters[random() % (sizeof kLetters - 1)];
    // Nobody else may write, rename or remove it while it is written.
    const HANDLE h = CreateFileW(widened(*temporary).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                 nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return streamOf(h, why);
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      *why = systemMessage(error);
      return nullptr;
    }
  }
  *why = "every name tried was taken";
  return nullptr;
}

bool syncToDisk(std::FILE* file, std::string* why) {
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  if (FlushFileBuffers(h)) return true;
  *why = systemMessage(GetLastError());
  return false;
}

// The file keeps the access control list its folder handed down when it was
// made, which is what a plain create gives.
bool moveIntoPlace(const std::string& temporary, const std::string& path, bool replace, bool* taken,
                   std::string* why) {
  *taken = false;
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (MoveFileExW(widened(temporary).c_str(), widened(path).c_str(), flags)) return true;
  const DWORD error = GetLastError();
  *taken = !replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS);
  *why = systemMessage(error);
  return false;
}

void removeFile(const std::string& path) {
  DeleteFileW(widened(path).c_str());
}

}  // namespace kavrel_cli::platform
