// Finding a function of the simulated target (kavrelsim_...) by name, for the
// programs that run unchanged against real drivers and so never link it. The
// router loads the simulated target on the first open routed to it; a lookup
// before then has the router load it first. nullptr when the process has no
// router or no simulated target beside it.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#include <windows.h>

// After windows.h, which it builds on.
#include <psapi.h>

#include <vector>

// The function of that name in any module the process has loaded, as
// dlsym(RTLD_DEFAULT, name) finds one on POSIX systems.
inline void* kavrelProcessSymbol(const char* name) {
  std::vector<HMODULE> modules(64);
  DWORD needed = 0;
  while (true) {
    const DWORD size = static_cast<DWORD>(modules.size() * sizeof(HMODULE));
    if (!EnumProcessModules(GetCurrentProcess(), modules.data(), size, &needed)) return nullptr;
    if (needed <= size) break;
    modules.resize(needed / sizeof(HMODULE));
  }
  modules.resize(needed / sizeof(HMODULE));
  for (const HMODULE module : modules)
    if (FARPROC function = GetProcAddress(module, name); function != nullptr)
      return reinterpret_cast<void*>(function);
  return nullptr;
}
#else
#include <dlfcn.h>

// The function of that name in any library the process has loaded.
inline void* kavrelProcessSymbol(const char* name) {
  return dlsym(RTLD_DEFAULT, name);
}
#endif

inline void* kavrelSimSymbol(const char* name) {
  if (void* symbol = kavrelProcessSymbol(name)) return symbol;
  using LoadSim = int32_t (*)();
  auto load = reinterpret_cast<LoadSim>(kavrelProcessSymbol("kavrelproviders_loadSim"));
  if (load == nullptr || load() != 0) return nullptr;
  return kavrelProcessSymbol(name);
}
