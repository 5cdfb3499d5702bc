// Loading, inspecting and unloading a shared library by path, for the tests that
// load one at run time: dlopen on POSIX systems, LoadLibrary on Windows.
#pragma once

#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "support/environment.h"

namespace kavrel_test {

// The file name of a loadable module called name: name.so, or name.dll.
inline std::string moduleFile(const std::string& name) {
#if defined(_WIN32)
  return name + ".dll";
#else
  return name + ".so";
#endif
}

inline void* openLibrary(const std::string& path) {
#if defined(_WIN32)
  return LoadLibraryW(wideText(path).c_str());
#else
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}

inline void* librarySymbol(void* library, const char* name) {
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
#else
  return dlsym(library, name);
#endif
}

// true when the library was unloaded (its reference count dropped).
inline bool closeLibrary(void* library) {
#if defined(_WIN32)
  return FreeLibrary(static_cast<HMODULE>(library)) != FALSE;
#else
  return dlclose(library) == 0;
#endif
}

// Whether the process has the library at path loaded, without loading it.
inline bool isLibraryLoaded(const std::string& path) {
#if defined(_WIN32)
  return GetModuleHandleW(wideText(path).c_str()) != nullptr;
#else
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return false;
  dlclose(h);
  return true;
#endif
}

inline std::string libraryError() {
#if defined(_WIN32)
  return "system error " + std::to_string(GetLastError());
#else
  const char* why = dlerror();
  return why != nullptr ? why : "";
#endif
}

}  // namespace kavrel_test
