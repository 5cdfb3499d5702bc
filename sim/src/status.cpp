// The sentence about the last failure of this thread, on its own so that what
// raises failures can be built without the service entry points.
#include "status.h"

#include <string>
#include <utility>

#include "kavrel/kavrel.h"

namespace kavrel_sim {
namespace {

thread_local std::string lastText;

const char* meaningOf(Status code) {
  const char* meaning = KavrelSimStatusMeaning(code);
  if (meaning == nullptr) meaning = KavrelStatusMeaning(code);
  return meaning != nullptr ? meaning : "an unexpected failure inside the simulated target";
}

}  // namespace

void failWithText(Status code, std::string text, const char* file, int32_t line) {
  lastText = std::move(text);
  throw SimError(code, file, line, true);
}

void describeFailure(Status code) {
  // Assigning to the thread's string may itself run out of memory; the code still
  // reaches the caller then, with an empty sentence.
  try {
    lastText = meaningOf(code);
  } catch (...) {
    lastText.clear();
  }
}

void setLastErrorText(std::string text) {
  lastText = std::move(text);
}

const char* lastErrorText() {
  return lastText.c_str();
}

}  // namespace kavrel_sim
