// The sentence about the last failure of this thread, on its own so that what
// raises failures can be built without the service entry points.
#include "status.h"

#include <string>
#include <utility>

#include "kavrel/kavrel.h"

namespace kavrel_sim {
namespace {

thread_local std::string lastText;
// Set when the sentence could not be stored because memory ran out.
thread_local bool outOfMemory = false;
constexpr char kOutOfMemoryText[] =
    "the simulated target ran out of memory; nothing of the failed call was kept";

const char* meaningOf(Status code) {
  const char* meaning = KavrelSimStatusMeaning(code);
  if (meaning == nullptr) meaning = KavrelStatusMeaning(code);
  return meaning != nullptr ? meaning : "an unexpected failure inside the simulated target";
}

}  // namespace

void failWithText(Status code, std::string text, const char* file, int32_t line) {
  outOfMemory = false;
  lastText = std::move(text);
  throw SimError(code, file, line, true);
}

void describeFailure(Status code) {
  // Assigning to the thread's string may itself run out of memory; the code still
  // reaches the caller then, with the fixed sentence about memory.
  outOfMemory = false;
  try {
    lastText = meaningOf(code);
  } catch (...) {
    noteOutOfMemory();
  }
}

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

}  // namespace kavrel_sim
