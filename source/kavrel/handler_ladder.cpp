/*
 * Rethrows the exception in flight inside a chain of handlers and merges the code its type stands
 * for into a running status; the short form wraps a bare code in a temporary status and delegates
 * to the full one.
 */
#include "kavrel/handler_ladder.h"

#include <new>
#include <stdexcept>
#include <system_error>
#include <typeinfo>

#include "errors/exception.h"

namespace trevo {

void mergeCaughtException(oxerr::CallStatus& status) noexcept {
  try {
    // With no exception in flight this rethrow ends the process through std::terminate.
    throw;
  } catch (const oxerr::ExceptionBase& e) {
    oxerr::convertToCallStatus(e.status(), status);
    OXERR_MERGE(status, kStatusInternalError);
  } catch (const std::bad_alloc&) {
    // This type and the three after it derive from std::exception, so their handlers have to stand
    // before that one to be reached.
    OXERR_MERGE(status, kStatusOutOfMemory);
  } catch (const std::invalid_argument&) {
    OXERR_MERGE(status, kStatusInvalidParameter);
  } catch (const std::bad_cast&) {
    OXERR_MERGE(status, kStatusTypeMismatch);
  } catch (const std::system_error&) {
    OXERR_MERGE(status, kStatusSystemError);
  } catch (const std::exception&) {
    OXERR_MERGE(status, kStatusInternalError);
  } catch (...) {
    OXERR_MERGE(status, kStatusInternalError);
  }
}

oxerr::Status mergeCaughtException(oxerr::Status held) noexcept {
  oxerr::CallStatus status = oxerr::makeShortStatus();
  status.code = held;
  mergeCaughtException(status);
  return status.code;
}

}  // namespace trevo
