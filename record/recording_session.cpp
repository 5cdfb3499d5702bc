#include "recording_session.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <type_traits>

namespace kavrel_record {
namespace {

using trevo::SessionOp;

bool readsARegion(SessionOp op) {
  return std::strncmp(trevo::sessionOperation(op).name, "acquireFifoRead", 15) == 0;
}

}  // namespace

RecordingSession::RecordingSession(trevo::IFpgaSession* inner, std::shared_ptr<RecordingFile> file,
                                   const std::string& resource, const char* origin, uint64_t parent)
    : inner_(inner), file_(std::move(file)), id_(file_->nextSession()), resource_(resource) {
  Json line{{"seq", file_->nextSeq()}, {"thread", file_->threadNumber()},
            {"ns", file_->elapsed()},  {"session", id_},
            {"op", "@session"},        {"resource", resource},
            {"origin", origin}};
  if (parent != 0) line["parent"] = parent;
  file_->write(line);
}

template <typename R, typename Invoke, typename... Arguments>
R RecordingSession::record(SessionOp op, const std::vector<std::string_view>& names,
                           oxerr::CallStatus* status, Invoke&& invoke,
                           const Arguments&... arguments) {
  // What the recording cannot build never changes the call: the line is left out.
  std::optional<Json> line;
  std::optional<CallSlots> slots;
  try {
    slots.emplace(describeCall(names, arguments...));
    line.emplace(Json{{"seq", file_->nextSeq()},
                      {"thread", file_->threadNumber()},
                      {"ns", file_->elapsed()},
                      {"session", id_},
                      {"op", trevo::sessionOperation(op).name},
                      {"args", slots->arguments()}});
  } catch (...) {
    line.reset();
  }
  auto finish = [&](auto&&... result) {
    if (!line) return;
    try {
      const int32_t code = status != nullptr ? status->code : 0;
      if (status != nullptr) (*line)["status"] = code;
      if constexpr (sizeof...(result) == 1) (*line)["result"] = (result, ...);
      (*line)["out"] = slots->outputs(code, readsARegion(op), file_->policy());
      (*line)["end"] = file_->elapsed();
      file_->write(*line);
    } catch (...) {
    }
  };
  try {
    if constexpr (std::is_void_v<R>) {
      invoke(status);
      finish();
      if (op == SessionOp::close || op == SessionOp::release) delete this;
    } else if constexpr (std::is_same_v<R, trevo::IFpgaSession*>) {
      trevo::IFpgaSession* child = invoke(status);
      if (child == nullptr) {
        finish(Json());
        return child;
      }
      auto* recorded = new RecordingSession(child, file_, resource_, "resource", id_);
      finish(Json(recorded->id_));
      return recorded;
    } else {
      R result = invoke(status);
      finish(resultJson(result, file_->policy()));
      return result;
    }
  } catch (...) {
    if (line) {
      (*line)["threw"] = true;
      file_->write(*line);
    }
    throw;
  }
}

// Each operation, from the list: its names once, then the call through record.
#define KAVREL_RECORD_AS_0(object) (object)
#define KAVREL_RECORD_AS_1(object) static_cast<trevo::IFpgaSession1*>(object)
#define KAVREL_RECORD_AS_2(object) static_cast<trevo::IFpgaSession2*>(object)
#define KAVREL_RECORD_AS_3(object) static_cast<trevo::IFpgaSession3*>(object)
#define KAVREL_RECORD_OPERATION_(name, Return, Parameters, Arguments, reporting, version, ...) \
  Return RecordingSession::name(TREVO_SESSION_PARAMETERS(Parameters, reporting)) {             \
    static const std::vector<std::string_view> names = argumentNames(#Arguments);              \
    return record<Return>(SessionOp::name, names, KAVREL_RECORD_STATUS_OF(reporting),          \
                          [&]([[maybe_unused]] oxerr::CallStatus* status) {                    \
                            return KAVREL_RECORD_AS_##version(inner_)->name(                   \
                                TREVO_SESSION_ARGUMENTS(Arguments, reporting));                \
                          } KAVREL_RECORD_THEN Arguments);                                     \
  }
TREVO_FOR_EACH_SESSION_OPERATION(KAVREL_RECORD_OPERATION_)
#undef KAVREL_RECORD_OPERATION_

trevo::IFpgaSession* recordedWhenAsked(trevo::IFpgaSession* inner, const char* resource,
                                       const char* origin, const RecordingRequest* configured) {
  if (inner == nullptr) return inner;
  std::string why;
  std::optional<RecordingRequest> request = recordingRequestFromEnvironment(&why);
  if (!why.empty()) {
    // Told once: the environment does not change under a process.
    static std::once_flag told;
    std::call_once(told, [&] { std::fprintf(stderr, "kavrel: %s\n", why.c_str()); });
    return inner;
  }
  if (!request && configured != nullptr) request = *configured;
  if (!request) return inner;
  std::shared_ptr<RecordingFile> file = recordingFor(*request);
  if (!file) return inner;
  return new RecordingSession(inner, std::move(file), resource != nullptr ? resource : "", origin);
}

}  // namespace kavrel_record
