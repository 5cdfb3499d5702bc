#include "remote_library.h"

#include <dlfcn.h>

#include "kavrel/kavrel.h"

namespace kavrel_cli {

void* remoteLibraryFunction(const char* name, std::string* why) {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&KavrelDll_Open), &info) == 0 || info.dli_fname == nullptr) {
    *why = "cannot tell where libKavrel.so was loaded from";
    return nullptr;
  }
  std::string folder = info.dli_fname;
  folder = folder.substr(0, folder.rfind('/') + 1);
  // Only the library beside libKavrel.so, never one a search path finds.
  void* library = dlopen((folder + "libkavrel_remote.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    *why = "the remote client library is not installed beside libKavrel.so";
    return nullptr;
  }
  void* function = dlsym(library, name);
  if (function == nullptr) *why = std::string("libkavrel_remote.so lacks ") + name;
  return function;
}

}  // namespace kavrel_cli
