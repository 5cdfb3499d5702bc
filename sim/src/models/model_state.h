// The state of a built-in model's instance, handed out by create and ended by
// destroy.
#pragma once

#include <new>

#include "kavrel_sim/kavrel_sim_plugin.h"

namespace kavrel_sim {

// Hands out a new model holding state, or kSimStatusOutOfMemory.
template <typename T>
int32_t giveModel(const T& state, void** model) {
  auto* m = new (std::nothrow) T(state);
  if (m == nullptr) return kSimStatusOutOfMemory;
  *model = m;
  return 0;
}

template <typename T>
void destroyModel(void* model) {
  delete static_cast<T*>(model);
}

}  // namespace kavrel_sim
