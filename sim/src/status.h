// How the simulated target reports failures.
//
// Inside, a failure is a SimError carrying a code; every entry point of the
// service (an IFpgaSession operation or a C function) catches it and reports the
// code, so that no exception ever leaves the simulated target.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "errors/call_status.h"
#include "kavrel_sim/sim_status_codes.h"

namespace kavrel_sim {

using oxerr::CallStatus;
using Status = int32_t;

// A failure and the place it was raised, for long call status records.
class SimError {
 public:
  SimError(Status code, const char* file, int32_t line, bool described = false)
      : code_(code), file_(file), line_(line), described_(described) {}
  Status code() const { return code_; }
  const char* file() const { return file_; }
  int32_t line() const { return line_; }
  // Whether a sentence of its own was recorded for kavrelsim_lastErrorText.
  bool described() const { return described_; }

 private:
  Status code_;
  const char* file_;
  int32_t line_;
  bool described_;
};

[[noreturn]] inline void fail(Status code, const char* file = __builtin_FILE(),
                              int32_t line = __builtin_LINE()) {
  throw SimError(code, file, line);
}

// Records a sentence about a bitfile failure for kavrelsim_lastErrorText, then fails.
[[noreturn]] void failWithText(Status code, std::string text, const char* file = __builtin_FILE(),
                               int32_t line = __builtin_LINE());
void setLastErrorText(std::string text);
const char* lastErrorText();
// A failure without a sentence of its own is described by its code's meaning, so
// that the text never tells of an earlier failure.
void describeFailure(Status code);
// Leaves a sentence about running out of memory, without needing any memory.
void noteOutOfMemory() noexcept;

inline constexpr char kComponent[] = "KavrelSim";

// Merges code into the record by the merge rule; a long record also gets the
// simulated target's component and the place.
inline void report(CallStatus* status, Status code, const char* file, int32_t line) {
  if (status == nullptr || !oxerr::takesCode(status->code, code)) return;
  status->code = code;
  if (!oxerr::isLongForm(*status)) return;
  auto* full = reinterpret_cast<oxerr::LongCallStatus*>(status);
  std::memcpy(full->component, kComponent, sizeof(kComponent));
  const char* base = std::strrchr(file, '/');
  base = base ? base + 1 : file;
  std::strncpy(full->file, base, oxerr::kFileBytes - 1);
  full->file[oxerr::kFileBytes - 1] = '\0';
  full->line = line;
}

// Runs body and turns any failure into a code in status. A record that already
// holds an error means an earlier step failed: nothing is done then.
template <typename R, typename Body>
R guarded(CallStatus* status, R fallback, Body&& body) {
  if (status != nullptr && status->code < 0) return fallback;
  try {
    return body();
  } catch (const SimError& e) {
    if (!e.described()) describeFailure(e.code());
    report(status, e.code(), e.file(), e.line());
  } catch (const std::bad_alloc&) {
    noteOutOfMemory();
    report(status, kSimStatusOutOfMemory, __FILE__, __LINE__);
  } catch (...) {
    describeFailure(kSimStatusInternalError);
    report(status, kSimStatusInternalError, __FILE__, __LINE__);
  }
  return fallback;
}

// The same for the C functions, which return their code.
template <typename Body>
Status guardedCode(Body&& body) {
  try {
    body();
    return 0;
  } catch (const SimError& e) {
    if (!e.described()) describeFailure(e.code());
    return e.code();
  } catch (const std::bad_alloc&) {
    noteOutOfMemory();
    return kSimStatusOutOfMemory;
  } catch (...) {
    describeFailure(kSimStatusInternalError);
    return kSimStatusInternalError;
  }
}

// The same for the calls a model makes into its image: their codes answer the
// model (a configuration member it may do without, say) and are no failure of the
// host's call, so they leave the thread's sentence alone.
template <typename Body>
Status answeredCode(Body&& body) {
  try {
    body();
    return 0;
  } catch (const SimError& e) {
    return e.code();
  } catch (const std::bad_alloc&) {
    return kSimStatusOutOfMemory;
  } catch (...) {
    return kSimStatusInternalError;
  }
}

}  // namespace kavrel_sim
