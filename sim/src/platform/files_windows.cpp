#include <windows.h>

// After windows.h, which they build on.
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <cctype>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <vector>

#include "platform/files.h"
#include "platform/windows_text.h"

namespace kavrel_sim::platform {
namespace {

HANDLE asHandle(intptr_t h) {
  return reinterpret_cast<HANDLE>(h);
}

const intptr_t kNoHandle = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);

// FILETIME counts 100 ns steps.
int64_t nanoseconds(int64_t fileTime) {
  return fileTime * 100;
}
int64_t fileTimeOf(const FILETIME& t) {
  return static_cast<int64_t>((uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime);
}

// The path that a wide path of GetFinalPathNameByHandleW names, without the
// "\\?\" that lets such a path exceed MAX_PATH: "C:\x", or "\\server\share\x".
std::string dosPath(const std::wstring& final) {
  if (final.compare(0, 8, L"\\\\?\\UNC\\") == 0) return narrowed(L"\\\\" + final.substr(8));
  if (final.compare(0, 4, L"\\\\?\\") == 0) return narrowed(final.substr(4));
  return narrowed(final);
}

// Where the file open as handle lies, every link and junction resolved.
std::string finalPath(HANDLE handle, std::string* error) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(handle, &path[0], static_cast<DWORD>(path.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) {
      *error = systemMessage(GetLastError());
      return "";
    }
    if (n < path.size()) {
      path.resize(n);
      return dosPath(path);
    }
    path.resize(n + 1);
  }
}

// CreateFileW of a UTF-8 path; INVALID_HANDLE_VALUE with *error on failure.
HANDLE openPath(const std::string& path, DWORD access, DWORD share, DWORD disposition, DWORD flags,
                std::string* error) {
  bool valid = true;
  const std::wstring wide = widened(path, &valid);
  if (!valid || wide.empty()) {
    *error = valid ? "an empty path" : "the path is not valid UTF-8 text";
    return INVALID_HANDLE_VALUE;
  }
  // SECURITY_IDENTIFICATION: should the path name a pipe, its server cannot act
  // as this user.
  HANDLE h = CreateFileW(wide.c_str(), access, share, nullptr, disposition,
                         flags | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  if (h == INVALID_HANDLE_VALUE) *error = systemMessage(GetLastError());
  return h;
}

FileKind kindOf(HANDLE h, uint64_t* size, std::string* error) {
  *size = 0;
  switch (GetFileType(h)) {
    case FILE_TYPE_CHAR:
      return FileKind::Device;  // NUL, CON, COM1, ...
    case FILE_TYPE_PIPE:
      return FileKind::Pipe;
    case FILE_TYPE_DISK:
      break;
    default:
      return FileKind::Other;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) {
    *error = systemMessage(GetLastError());
    return FileKind::Other;
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return FileKind::Link;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::Folder;
  *size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  return FileKind::Regular;
}

// The security identifier of the user this process runs as.
std::vector<unsigned char> processUser() {
  HANDLE token = nullptr;
  std::vector<unsigned char> user;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return user;
  DWORD bytes = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &bytes);
  std::vector<unsigned char> buffer(bytes);
  if (bytes > 0 && GetTokenInformation(token, TokenUser, buffer.data(), bytes, &bytes)) {
    PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    user.assign(static_cast<unsigned char*>(sid),
                static_cast<unsigned char*>(sid) + GetLengthSid(sid));
  }
  CloseHandle(token);
  return user;
}

// This user, the system and the administrators: the accounts that may change a
// trusted plugin (they may change any file of this user's anyway).
bool trustedAccount(PSID sid, const std::vector<unsigned char>& user) {
  if (!user.empty() && EqualSid(sid, const_cast<unsigned char*>(user.data()))) return true;
  return IsWellKnownSid(sid, WinLocalSystemSid) ||
         IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
         IsWellKnownSid(sid, WinCreatorOwnerSid);
}

std::string accountName(PSID sid) {
  wchar_t name[256];
  wchar_t domain[256];
  DWORD nameSize = 256;
  DWORD domainSize = 256;
  SID_NAME_USE use;
  if (LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use))
    return domainSize > 0 && domain[0] != L'\0' ? narrowed(domain) + "\\" + narrowed(name)
                                                : narrowed(name);
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return "an unknown account";
  const std::string s = narrowed(text);
  LocalFree(text);
  return s;
}

// Any of these lets an account change the file, or give itself the right to.
constexpr DWORD kChangeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER |
                                GENERIC_WRITE | GENERIC_ALL;

}  // namespace

InputFile::InputFile(const std::string& path, OpenFor use) {
  // Folders open too (FILE_FLAG_BACKUP_SEMANTICS), to be named as such. Code is
  // locked against writes, renames and removal until it is loaded.
  const bool code = use == OpenFor::Code;
  HANDLE h =
      openPath(path, GENERIC_READ,
               code ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
               OPEN_EXISTING,
               FILE_FLAG_BACKUP_SEMANTICS | (code ? FILE_FLAG_OPEN_REPARSE_POINT : 0), &error_);
  handle_ = reinterpret_cast<intptr_t>(h);
  open_ = h != INVALID_HANDLE_VALUE;
}

InputFile::~InputFile() {
  if (handle_ != kNoHandle) CloseHandle(asHandle(handle_));
}

intptr_t InputFile::release() {
  const intptr_t h = handle_;
  handle_ = kNoHandle;
  open_ = false;
  return h;
}

bool InputFile::examine(FileKind* kind, uint64_t* size) {
  error_.clear();
  *kind = kindOf(asHandle(handle_), size, &error_);
  return error_.empty();
}

int64_t InputFile::read(void* buffer, size_t bytes) {
  DWORD got = 0;
  const DWORD ask = bytes > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes);
  if (!ReadFile(asHandle(handle_), buffer, ask, &got, nullptr)) {
    if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
    error_ = systemMessage(GetLastError());
    return -1;
  }
  return got;
}

int64_t InputFile::readAt(void* buffer, size_t bytes, uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const DWORD ask = bytes > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes);
  if (!ReadFile(asHandle(handle_), buffer, ask, &got, &at)) {
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    error_ = systemMessage(GetLastError());
    return -1;
  }
  return got;
}

std::string InputFile::realPath() {
  return finalPath(asHandle(handle_), &error_);
}

// Windows has no mode bits: the file's owner and its access control list stand
// for them. The file must belong to this user, the system or the
// administrators, and no other account may write it, remove it or change who may.
std::string InputFile::othersMayChange() {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD rc = GetSecurityInfo(asHandle(handle_), SE_FILE_OBJECT,
                                   OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                   nullptr, &dacl, nullptr, &descriptor);
  if (rc != ERROR_SUCCESS) return "cannot be examined (" + systemMessage(rc) + ")";
  struct Free {
    void operator()(void* p) const { LocalFree(p); }
  };
  std::unique_ptr<void, Free> hold(descriptor);
  const std::vector<unsigned char> user = processUser();
  if (owner == nullptr || !trustedAccount(owner, user))
    return "belongs to " + (owner ? accountName(owner) : std::string("no account")) +
           ", neither to this user nor to the administrators";
  if (dacl == nullptr) return "has no access control list, so anyone may change it";
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(dacl, i, &entry)) continue;
    const auto* header = static_cast<ACE_HEADER*>(entry);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
      continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    PSID sid = reinterpret_cast<PSID>(&allowed->SidStart);
    if ((allowed->Mask & kChangeRights) != 0 && !EqualSid(sid, owner) && !trustedAccount(sid, user))
      return "may be changed by " + accountName(sid) +
             " as well as by its owner; remove that account's write access to allow it";
  }
  return "";
}

std::string realPathOf(const std::string& path, std::string* error) {
  HANDLE h =
      openPath(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, error);
  if (h == INVALID_HANDLE_VALUE) return "";
  std::string real = finalPath(h, error);
  CloseHandle(h);
  return real;
}

bool isAbsolutePath(const std::string& path) {
  const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
                     path[1] == ':' && (path[2] == '\\' || path[2] == '/');
  const bool share = path.size() >= 3 && (path[0] == '\\' || path[0] == '/') &&
                     (path[1] == '\\' || path[1] == '/');
  return drive || share;
}

char pathListSeparator() {
  return ';';
}

char folderSeparator() {
  return '\\';
}

// Real paths of one volume differ in the case of their letters only where the
// file system has both: NTFS folders compare without case.
bool folderHolds(const std::string& folder, const std::string& path) {
  const std::wstring f = widened(folder);
  const std::wstring p = widened(path);
  if (f.empty()) return false;
  const bool root = f.back() == L'\\';
  const size_t prefix = root ? f.size() - 1 : f.size();
  if (p.size() <= prefix + 1 || p[prefix] != L'\\') return false;
  return CompareStringOrdinal(f.data(), static_cast<int>(prefix), p.data(),
                              static_cast<int>(prefix), TRUE) == CSTR_EQUAL;
}

bool stampOf(const char* path, FileStamp* stamp) {
  std::string error;
  HANDLE h =
      openPath(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, &error);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  const bool ok = GetFileInformationByHandle(h, &info) &&
                  GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic);
  CloseHandle(h);
  if (!ok) return false;
  stamp->device = info.dwVolumeSerialNumber;
  stamp->file = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  stamp->size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  stamp->modifiedNs = nanoseconds(fileTimeOf(info.ftLastWriteTime));
  stamp->changedNs = nanoseconds(basic.ChangeTime.QuadPart);
  return true;
}

int64_t fileClockNs() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  return nanoseconds(fileTimeOf(now));
}

// The wide environment: the narrow one holds the system's code page, in which
// most paths cannot be written.
bool environmentVariable(const char* name, std::string* value) {
  const wchar_t* v = _wgetenv(widened(name).c_str());
  if (v == nullptr) return false;
  *value = narrowed(v);
  return true;
}

std::string userConfigFolder() {
  std::string appData;
  if (!environmentVariable("APPDATA", &appData) || appData.empty()) return "";
  return appData + "\\kavrel";
}

// The file gets the access control list its folder hands down: a folder of the
// user's own profile lets only the user (and the administrators) read it.
std::FILE* createPrivateFile(const char* path, std::string* why) {
  HANDLE h = openPath(path, GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, why);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  uint64_t size = 0;
  const FileKind kind = kindOf(h, &size, why);
  if (kind != FileKind::Regular) {
    CloseHandle(h);
    *why = kind == FileKind::Link ? "it is a link, which is never followed for a file written"
                                  : std::string("it is ") + describeKind(kind);
    return nullptr;
  }
  if (!SetEndOfFile(h)) {
    *why = systemMessage(GetLastError());
    CloseHandle(h);
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    *why = "no descriptor for the file";
    return nullptr;
  }
  std::FILE* f = _fdopen(fd, "wb");
  if (f == nullptr) {
    _close(fd);
    *why = "no stream for the file";
  }
  return f;
}

}  // namespace kavrel_sim::platform
