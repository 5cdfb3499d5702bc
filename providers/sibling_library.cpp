// Libraries installed beside the router's own: the simulated target and the
// remote client are loaded only when a name is routed to them, so that a process
// carries neither unless it opens one of their targets.
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <mutex>
#include <string>
#include <unordered_map>

#include "providers.h"

namespace kavrel_providers {
namespace {

#if defined(_WIN32)
void* load(const char* file, bool) {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&siblingLibrary), &self))
    return nullptr;
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
  if (length == 0 || length == MAX_PATH) return nullptr;
  std::wstring folder(path, length);
  folder.resize(folder.find_last_of(L"\\/") + 1);
  // The Windows build names its libraries without the "lib" of the file names asked for.
  std::string name = file;
  if (name.rfind("lib", 0) == 0) name = name.substr(3);
  if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0)
    name = name.substr(0, name.size() - 3) + ".dll";
  const std::wstring wide = folder + std::wstring(name.begin(), name.end());
  return LoadLibraryExW(wide.c_str(), nullptr,
                        LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}
#else
void* load(const char* file, bool global) {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&siblingLibrary), &info) == 0 || info.dli_fname == nullptr)
    return nullptr;
  const std::string self = info.dli_fname;
  const size_t slash = self.rfind('/');
  if (slash == std::string::npos) return nullptr;
  const std::string path = self.substr(0, slash + 1) + file;
  return dlopen(path.c_str(), RTLD_NOW | RTLD_NODELETE | (global ? RTLD_GLOBAL : RTLD_LOCAL));
}
#endif

}  // namespace

void* siblingLibrary(const char* file, bool global) {
  static std::mutex* mutex = new std::mutex;
  static auto* loaded = new std::unordered_map<std::string, void*>;
  std::lock_guard<std::mutex> lock(*mutex);
  auto it = loaded->find(file);
  if (it == loaded->end()) it = loaded->emplace(file, load(file, global)).first;
  return it->second;
}

void* siblingSymbol(void* library, const char* name) {
  if (library == nullptr) return nullptr;
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
#else
  return dlsym(library, name);
#endif
}

}  // namespace kavrel_providers
