/*
 * Wraps a session object so that its calls are passed on and written to a file. The operation list
 * generates one method per operation, and each goes through record, which encodes the arguments,
 * makes the call, adds the outcome and writes the line. Sessions handed out by a call are wrapped
 * too, sharing the source and naming this one as parent. RecordedIdentity numbers a session in a
 * file on first use, and recordedWhenAsked and recordedTo build the outermost wrapper.
 */
#include "recording_session.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <type_traits>

namespace kavrel_record {
namespace {

using trevo::SessionOp;

// 15 is the length of the prefix, so whatever follows it in the name does not matter.
bool readsARegion(SessionOp op) {
  return std::strncmp(trevo::sessionOperation(op).name, "acquireFifoRead", 15) == 0;
}

}  // namespace

RecordedIdentity::RecordedIdentity(std::string resource, std::string origin,
                                   std::shared_ptr<RecordedIdentity> parent, Json details)
    : resource_(std::move(resource)),
      origin_(std::move(origin)),
      parent_(std::move(parent)),
      details_(std::move(details)) {}

// Gives the session's number in file, writing its "@session" line the first time. A file with
// another serial leads to a new number and a new line there.
uint64_t RecordedIdentity::numberIn(RecordingFile& file) {
  if (fileSerial_.load(std::memory_order_acquire) == file.serial()) return number_.load();
  // Done before taking this object's lock, so the parent's line comes first and no two identities
  // are locked at once. 0 means no parent, as numbers start at 1.
  const uint64_t parent = parent_ ? parent_->numberIn(file) : 0;
  std::lock_guard<std::mutex> lock(mutex_);
  // Another thread may have numbered the session while this one waited for the lock.
  if (fileSerial_.load() == file.serial()) return number_.load();
  const uint64_t number = file.nextSession();
  Json line{{"seq", file.nextSeq()}, {"thread", file.threadNumber()},
            {"ns", file.elapsed()},  {"session", number},
            {"op", "@session"},      {"resource", resource_},
            {"origin", origin_}};
  if (parent != 0) line["parent"] = parent;
  for (const auto& [key, value] : details_.items()) line[key] = value;
  file.write(line);
  number_ = number;
  // Published last: a thread that sees this serial without the lock also sees the number, and its
  // own line cannot get ahead of the "@session" line.
  fileSerial_.store(file.serial(), std::memory_order_release);
  return number;
}

// The destructor does not release inner; the forwarded close or release does that, after which
// record deletes the wrapper.
RecordingSession::RecordingSession(trevo::IFpgaSession* inner,
                                   std::shared_ptr<const RecordingSource> source,
                                   std::shared_ptr<RecordedIdentity> identity)
    : inner_(inner), source_(std::move(source)), identity_(std::move(identity)) {}

// Makes one call through invoke and records it. Trouble in building the line drops the line, while
// an exception from the operation itself is recorded and passed on.
template <typename R, typename Invoke, typename... Arguments>
R RecordingSession::record(SessionOp op, const std::vector<std::string_view>& names,
                           oxerr::CallStatus* status, Invoke&& invoke,
                           const Arguments&... arguments) {
  // No file now (a trace that is off): the call is only passed on.
  const bool off =
      source_->recording != nullptr && !source_->recording->load(std::memory_order_acquire);
  // Fetched once, so the start and end of a call go to the same file even if the source moves on.
  // The local pointer also keeps the file alive past the delete below.
  const std::shared_ptr<RecordingFile> file = off ? nullptr : source_->file();
  // Children are wrapped even with recording off, so that their calls show up if it is turned on
  // later.
  auto makeChild = [&](trevo::IFpgaSession* child) -> trevo::IFpgaSession* {
    if (child == nullptr) return child;
    return new RecordingSession(
        child, source_,
        std::make_shared<RecordedIdentity>(identity_->resource(), "resource", identity_));
  };
  if (!file) {
    if constexpr (std::is_void_v<R>) {
      invoke(status);
      if (op == SessionOp::close || op == SessionOp::release) delete this;
      return;
    } else if constexpr (std::is_same_v<R, trevo::IFpgaSession*>) {
      return makeChild(invoke(status));
    } else {
      return invoke(status);
    }
  }
  auto virtualNow = [&](Json& line, const char* key) {
    if (!source_->virtualNow) return;
    if (const std::optional<uint64_t> ns = source_->virtualNow()) line[key] = *ns;
  };
  // What the recording cannot build never changes the call: the line is left out.
  std::optional<Json> line;
  std::optional<CallSlots> slots;
  try {
    // The arguments are encoded before the call, while the buffers still hold what the program
    // sent.
    slots.emplace(describeCall(names, arguments...));
    // Comes before nextSeq so that the session's line sorts ahead of its first call: in a new file
    // the "@session" line takes 1 and the call 2.
    const uint64_t session = identity_->numberIn(*file);
    line.emplace(Json{{"seq", file->nextSeq()},
                      {"thread", file->threadNumber()},
                      {"ns", file->elapsed()},
                      {"session", session},
                      {"op", trevo::sessionOperation(op).name},
                      {"args", slots->arguments()}});
    virtualNow(*line, "vns");
  } catch (...) {
    line.reset();
  }
  // Completes the line once the operation has returned and its outputs are filled in. It takes no
  // argument for a void operation, whose line then has no "result".
  auto finish = [&](auto&&... result) {
    if (!line) return;
    try {
      const int32_t code = status != nullptr ? status->code : 0;
      if (status != nullptr) (*line)["status"] = code;
      if constexpr (sizeof...(result) == 1) (*line)["result"] = (result, ...);
      (*line)["out"] = slots->outputs(code, readsARegion(op), file->policy());
      (*line)["end"] = file->elapsed();
      virtualNow(*line, "vend");
      if (source_->annotate) source_->annotate(*line);
      file->write(*line);
    } catch (...) {
    }
  };
  try {
    if constexpr (std::is_void_v<R>) {
      invoke(status);
      finish();
      // After finish, which still reads source_; nothing may touch a member from here on.
      if (op == SessionOp::close || op == SessionOp::release) delete this;
    } else if constexpr (std::is_same_v<R, trevo::IFpgaSession*>) {
      trevo::IFpgaSession* child = invoke(status);
      if (child == nullptr) {
        finish(Json());
        return child;
      }
      // The cast holds because makeChild wraps any child that is not null.
      auto* recorded = static_cast<RecordingSession*>(makeChild(child));
      uint64_t number = 0;
      try {
        // Writes the child's "@session" line before this call's own. The number becomes the call's
        // result, which ties the two together; it stays 0 if numbering fails.
        number = recorded->identity_->numberIn(*file);
      } catch (...) {
      }
      finish(Json(number));
      return recorded;
    } else {
      R result = invoke(status);
      finish(resultJson(result, file->policy()));
      return result;
    }
  } catch (...) {
    // The line is written without status or outputs, and the rethrow shows the program the same
    // exception as without the wrapper. A close or release that throws leaves the wrapper alive.
    if (line) {
      (*line)["threw"] = true;
      file->write(*line);
    }
    throw;
  }
}

// Each operation, from the list: its names once, then the call through record.
#define KAVREL_RECORD_AS_0(object) (object)
// These casts check nothing: an operation of version 1 or higher may be called only if inner_
// really implements that interface.
#define KAVREL_RECORD_AS_1(object) static_cast<trevo::IFpgaSession1*>(object)
#define KAVREL_RECORD_AS_2(object) static_cast<trevo::IFpgaSession2*>(object)
#define KAVREL_RECORD_AS_3(object) static_cast<trevo::IFpgaSession3*>(object)
// Generates one method: the names are parsed from the argument list's text once, and the lambda
// captures the parameters by reference and forwards them to inner_ with the status record hands
// it.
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
                                       const char* origin, const RecordingRequest* configured,
                                       std::function<std::optional<uint64_t>()> virtualNow) {
  if (inner == nullptr) return inner;
  std::string why;
  std::optional<RecordingRequest> request = recordingRequestFromEnvironment(&why);
  // A faulty environment setting turns recording off altogether; configured is not used in its
  // place.
  if (!why.empty()) {
    // Told once: the environment does not change under a process.
    static std::once_flag told;
    std::call_once(told, [&] { std::fprintf(stderr, "kavrel: %s\n", why.c_str()); });
    return inner;
  }
  // The environment takes precedence over the configured request.
  if (!request && configured != nullptr) request = *configured;
  if (!request) return inner;
  std::shared_ptr<RecordingFile> file = recordingFor(*request);
  // A recording that cannot be made leaves the program with its plain session.
  if (!file) return inner;
  return recordedTo(inner, std::move(file), resource != nullptr ? resource : "", origin,
                    std::move(virtualNow));
}

trevo::IFpgaSession* recordedTo(trevo::IFpgaSession* inner, std::shared_ptr<RecordingFile> file,
                                const std::string& resource, const char* origin,
                                std::function<std::optional<uint64_t>()> virtualNow) {
  auto source = std::make_shared<RecordingSource>();
  // The lambda owns a reference, so the file lives as long as any session sharing this source. The
  // recording flag stays null, which means always on.
  source->file = [file = std::move(file)] { return file; };
  source->virtualNow = std::move(virtualNow);
  return new RecordingSession(inner, std::move(source),
                              std::make_shared<RecordedIdentity>(resource, origin, nullptr));
}

}  // namespace kavrel_record
