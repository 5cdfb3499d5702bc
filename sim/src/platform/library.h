// Loading a plugin library from a file that was opened and checked: the library
// the loader maps is the file that passed the checks, not whatever lies at its
// path by then.
#pragma once

#include <string>

#include "platform/files.h"

namespace kavrel_sim::platform {

struct LoadedLibrary {
  void* module = nullptr;
  intptr_t file = -1;  // what the loader needs kept open while the library is loaded
};

// Loads the library open as file, whose real path is realPath; takes the file
// over on success. false with *why on failure.
bool loadLibrary(InputFile& file, const std::string& realPath, LoadedLibrary* library,
                 std::string* why);
void* librarySymbol(const LoadedLibrary& library, const char* name);
void unloadLibrary(const LoadedLibrary& library);

}  // namespace kavrel_sim::platform
