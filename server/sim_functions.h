// The simulated target's own C functions, found when the service libraries are
// the simulated target's; with real drivers they are absent, so nothing here may
// be linked directly.
#pragma once

#include <dlfcn.h>

#include <string>

namespace kavrel_server {

template <typename F>
F simFunction(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

// The calling thread's sentence of its last failure in the simulated target, or
// "" without one (or without the simulated target).
inline std::string targetSentence() {
  using LastErrorText = const char* (*)();
  static const LastErrorText text = simFunction<LastErrorText>("kavrelsim_lastErrorText");
  const char* sentence = text != nullptr ? text() : nullptr;
  return sentence != nullptr ? sentence : "";
}

}  // namespace kavrel_server
