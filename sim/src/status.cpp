// The sentence about the last failure of this thread, on its own so that what
// raises failures can be built without the service entry points.
#include "status.h"

#include <string>
#include <utility>

namespace kavrel_sim {
namespace {

thread_local std::string lastText;

}  // namespace

void failWithText(Status code, std::string text, const char* file, int32_t line) {
  lastText = std::move(text);
  throw SimError(code, file, line);
}

void setLastErrorText(std::string text) {
  lastText = std::move(text);
}

const char* lastErrorText() {
  return lastText.c_str();
}

}  // namespace kavrel_sim
