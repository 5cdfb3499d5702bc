#include <dlfcn.h>
#include <unistd.h>

#include "platform/library.h"

namespace kavrel_sim::platform {
namespace {

// The name under which the loader reaches the very file open as fd.
std::string procPath(intptr_t fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

// The loader knows a library by the name it was opened under, and hands out the
// library it has for a name it knows. A plugin's name is its descriptor's
// /proc/self/fd path, so that descriptor stays open while the library may be
// loaded: no other plugin is ever opened under the same name.
bool loadLibrary(InputFile& file, const std::string& /*realPath*/, LoadedLibrary* library,
                 std::string* why) {
  void* module = dlopen(procPath(file.native()).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* text = dlerror();
    *why = text ? text : "cannot be loaded";
    return false;
  }
  library->module = module;
  library->file = file.release();
  dlerror();
  return true;
}

void* librarySymbol(const LoadedLibrary& library, const char* name) {
  return dlsym(library.module, name);
}

// A library the loader keeps after dlclose (C++ code with unique symbols stays
// mapped) keeps its descriptor for the life of the process.
void unloadLibrary(const LoadedLibrary& library) {
  dlclose(library.module);
  if (void* kept = dlopen(procPath(library.file).c_str(), RTLD_NOW | RTLD_NOLOAD)) {
    dlclose(kept);
    return;
  }
  ::close(static_cast<int>(library.file));
}

}  // namespace kavrel_sim::platform
