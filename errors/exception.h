// The one exception type that carries failures inside the library, and the
// checked call that turns a driver's status into it.
#pragma once

#include <exception>
#include <type_traits>
#include <utility>

#include "errors/call_status.h"
#include "errors/json_status.h"

namespace oxerr {

class ExceptionBase {
 public:
  ExceptionBase();
  // Copying moves the text out of the source, as the merge of the two records
  // does; the code is shared.
  ExceptionBase(const ExceptionBase& other);
  ExceptionBase& operator=(const ExceptionBase&) = delete;
  virtual ~ExceptionBase();

  // The JSON text, or an empty text when there is no buffer.
  virtual const char* jsonText() const;

  Status code() const { return status_.code; }
  JsonStatus& status() const { return status_; }

 private:
  mutable JsonStatus status_;
};

class Exception : public virtual ExceptionBase, public virtual std::exception {
 public:
  Exception() = default;
  Exception(const Exception& other) = default;
  ~Exception() override;

  const char* jsonText() const override;
  const char* what() const noexcept override;
};

// Throws an Exception whose code is c (a code of 0 gives an exception with code 0).
[[noreturn]] void raise(Status c);

// Raises the code when it is an error and no exception is propagating.
inline void raiseIfError(const CallStatus& s) {
  if (s.code < 0 && std::uncaught_exceptions() == 0) raise(s.code);
}

// Calls op with a fresh short status; an error there becomes the exception,
// a warning is dropped. Returns what op returns.
template <typename Op>
decltype(auto) checkedCall(Op&& op) {
  CallStatus status = makeShortStatus();
  if constexpr (std::is_void_v<decltype(op(&status))>) {
    std::forward<Op>(op)(&status);
    raiseIfError(status);
  } else {
    decltype(auto) result = std::forward<Op>(op)(&status);
    raiseIfError(status);
    return result;
  }
}

// Merges a caught exception's status (its code, and the component, file and line
// named in its JSON text) into a running status.
void convertToCallStatus(const JsonStatus& e, CallStatus& s);

}  // namespace oxerr
