// How the tool reports what went wrong.
//
// Three kinds of failure, each with its own exit code: an export that returned an
// error (ExportFailure, exit 1), input the tool cannot use, such as a file that
// does not exist or a value that does not fit its type (InputError, exit 1), and
// a command line or shell command that is badly formed (UsageError, exit 2).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kavrel_cli {

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

class ExportFailure : public std::runtime_error {
 public:
  // context, when given, follows the code's meaning: "after 500 of 1000 elements of
  // Output"; cause, when given, ends the message after a colon: the target's own
  // sentence about the failure.
  ExportFailure(std::string exportName, int32_t code, const std::string& context = "",
                const std::string& cause = "");
  const std::string& exportName() const { return exportName_; }
  int32_t code() const { return code_; }
  const std::string& context() const { return context_; }
  const std::string& cause() const { return cause_; }

 private:
  std::string exportName_;
  int32_t code_;
  std::string context_;
  std::string cause_;
};

class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "-63195 kStatusInvalidSession (the handle names no open session, or none was
// opened)", or "-1234 (a code neither the library nor the simulated target defines)".
std::string describeStatus(int32_t code);

// Throws ExportFailure when status is an error, with the simulated target's
// sentence about it as its cause when the code is one of the simulated target's;
// returns it otherwise, so that the caller can report a warning.
int32_t check(const char* exportName, int32_t status);

// The same, with the simulated target's sentence about the failure as its cause
// when it has one: for the exports whose failures it explains (an open).
int32_t checkWithCause(const char* exportName, int32_t status);

// "warning: KavrelDll_Run returned 61003 kStatusRunWarning (...)".
std::string warningText(const std::string& exportName, int32_t status);

}  // namespace kavrel_cli
