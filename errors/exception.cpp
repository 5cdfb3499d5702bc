/*
 * Gives the exception its status record, empty at first, merged from the source on copying and
 * freed on destruction; jsonText and what read the same text.
 */
#include "errors/exception.h"

namespace oxerr {

ExceptionBase::ExceptionBase() : status_(makeJsonStatus()) {}

ExceptionBase::ExceptionBase(const ExceptionBase& other) : status_(makeJsonStatus()) {
  // A source with code 0 keeps its text, because the merge returns before it touches the buffers.
  mergeJsonStatus(status_, other.status_);
}

ExceptionBase::~ExceptionBase() {
  destroyJsonStatus(status_);
}

const char* ExceptionBase::jsonText() const {
  return status_.json != nullptr ? status_.json : "";
}

Exception::~Exception() = default;

const char* Exception::jsonText() const {
  return ExceptionBase::jsonText();
}

const char* Exception::what() const noexcept {
  return ExceptionBase::jsonText();
}

void raise(Status c) {
  Exception e;
  setCode(e.status(), c);
  throw e;
}

}  // namespace oxerr
