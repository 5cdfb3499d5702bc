// Finding a function of the simulated target (kavrelsim_...) by name, for the
// programs that run unchanged against real drivers and so never link it. The
// router loads the simulated target on the first open routed to it; a lookup
// before then has the router load it first. nullptr when the process has no
// router or no simulated target beside it.
#pragma once

#if !defined(_WIN32)
#include <dlfcn.h>

#include <cstdint>

inline void* kavrelSimSymbol(const char* name) {
  if (void* symbol = dlsym(RTLD_DEFAULT, name)) return symbol;
  using LoadSim = int32_t (*)();
  auto load = reinterpret_cast<LoadSim>(dlsym(RTLD_DEFAULT, "kavrelproviders_loadSim"));
  if (load == nullptr || load() != 0) return nullptr;
  return dlsym(RTLD_DEFAULT, name);
}
#endif
