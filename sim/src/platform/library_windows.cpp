#include <windows.h>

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

}  // namespace kavrel_sim::platform
