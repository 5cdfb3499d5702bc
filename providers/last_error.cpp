// The sentence about the last failure of this thread, whichever provider (or the
// router itself) failed.
#include <string>
#include <utility>

#include "router_api.h"

namespace kavrel_providers {
namespace {

thread_local std::string lastText;
// Set when the sentence could not be stored because memory ran out.
thread_local bool outOfMemory = false;
constexpr char kOutOfMemoryText[] =
    "the simulated target ran out of memory; nothing of the failed call was kept";

}  // namespace

void setLastErrorText(std::string text) {
  outOfMemory = false;
  lastText = std::move(text);
}

const char* lastErrorText() {
  return outOfMemory ? kOutOfMemoryText : lastText.c_str();
}

void noteOutOfMemory() noexcept {
  // Clearing keeps the old buffer; the fixed sentence needs none at all.
  lastText.clear();
  outOfMemory = true;
}

}  // namespace kavrel_providers
