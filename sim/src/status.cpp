// The sentence about the last failure of this thread. The router keeps it, once
// for every provider, so that a program reads one sentence whichever provider
// failed.
#include "status.h"

#include <string>
#include <utility>

#include "kavrel/kavrel.h"
#include "router_api.h"

namespace kavrel_sim {
namespace {

const char* meaningOf(Status code) {
  const char* meaning = KavrelSimStatusMeaning(code);
  if (meaning == nullptr) meaning = KavrelStatusMeaning(code);
  return meaning != nullptr ? meaning : "an unexpected failure inside the simulated target";
}

}  // namespace

void failWithText(Status code, std::string text, const char* file, int32_t line) {
  kavrel_providers::setLastErrorText(std::move(text));
  throw SimError(code, file, line, true);
}

void describeFailure(Status code) {
  // Assigning to the thread's string may itself run out of memory; the code still
  // reaches the caller then, with the fixed sentence about memory.
  try {
    kavrel_providers::setLastErrorText(meaningOf(code));
  } catch (...) {
    kavrel_providers::noteOutOfMemory();
  }
}

void setLastErrorText(std::string text) {
  kavrel_providers::setLastErrorText(std::move(text));
}

const char* lastErrorText() {
  return kavrel_providers::lastErrorText();
}

void noteOutOfMemory() noexcept {
  kavrel_providers::noteOutOfMemory();
}

}  // namespace kavrel_sim
