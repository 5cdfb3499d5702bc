// Catching the error exception of the session core as a status code.
#pragma once

#include <cstdint>
#include <utility>

#include "errors/exception.h"
#include "kavrel/kavrel.h"

namespace kavrel_test {

// The code of the error exception that f raises, or kStatusSuccess when it raises
// nothing. Other exceptions pass through and fail the test.
template <typename F>
int32_t raisedCode(F&& f) {
  try {
    std::forward<F>(f)();
  } catch (const oxerr::ExceptionBase& e) {
    return e.code();
  }
  return kStatusSuccess;
}

}  // namespace kavrel_test
