// Placeholder until the JSON reader lands: merges the code only.
#include "errors/exception.h"

namespace oxerr {

void convertToCallStatus(const JsonStatus& e, CallStatus& s) {
  if (e.code == 0 || s.code < 0) return;
  mergeStatus(s, e.code, "", "", 0);
}

}  // namespace oxerr
