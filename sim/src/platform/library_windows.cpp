#include <windows.h>
// After windows.h, which it builds on.
#include <bcrypt.h>

#include <new>

#include "platform/library.h"
#include "platform/windows_text.h"

namespace kavrel_sim::platform {

// Windows loads a library by path only. The checked file stays open, and
// OpenFor::Code denied others the right to write, rename or remove it, so the
// path names that very file until the loader has mapped it; the mapping then
// keeps it unchanged. The library's own dependencies are looked for in its
// folder and the system's, never in the working folder.
bool loadLibrary(InputFile& file, const std::string& realPath, LoadedLibrary* library,
                 std::string* why) {
  bool valid = true;
  const std::wstring wide = widened(realPath, &valid);
  HMODULE module =
      valid ? LoadLibraryExW(wide.c_str(), nullptr,
                             LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)
            : nullptr;
  if (module == nullptr) {
    *why = valid ? systemMessage(GetLastError()) : "the path is not valid UTF-8 text";
    return false;
  }
  library->module = module;
  library->file = -1;
  CloseHandle(reinterpret_cast<HANDLE>(file.release()));
  return true;
}

void* librarySymbol(const LoadedLibrary& library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library.module), name));
}

void unloadLibrary(const LoadedLibrary& library) {
  FreeLibrary(static_cast<HMODULE>(library.module));
}

// The platform's own implementation of the hash.
bool sha256Of(InputFile& file, uint8_t (&digest)[32], std::string* why) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0)
    throw std::bad_alloc();
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) != 0) {
    BCryptCloseAlgorithmProvider(algorithm, 0);
    throw std::bad_alloc();
  }
  bool ok = true;
  unsigned char buffer[65536];
  uint64_t offset = 0;
  for (;;) {
    const int64_t n = file.readAt(buffer, sizeof buffer, offset);
    if (n < 0) {
      *why = file.error();
      ok = false;
      break;
    }
    if (n == 0) break;
    if (BCryptHashData(hash, buffer, static_cast<ULONG>(n), 0) != 0) {
      *why = "the hash failed";
      ok = false;
      break;
    }
    offset += static_cast<uint64_t>(n);
  }
  if (ok && BCryptFinishHash(hash, digest, sizeof digest, 0) != 0) {
    *why = "the hash failed";
    ok = false;
  }
  BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  return ok;
}

}  // namespace kavrel_sim::platform
