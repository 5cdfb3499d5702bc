// A session object that records every operation of the object it wraps: the
// arguments, the status and results, the data moved (or its digest), the
// thread, the time and the target's virtual time, one line per call. It answers
// exactly what the wrapped object answers, and gives itself up with it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "call_codec.h"
#include "recording_file.h"
#include "trevodevenum/i_fpga_session.h"
#include "trevodevenum/session_operation_info.h"

namespace kavrel_record {

// Where a session object's lines go, and what its target adds to them. Shared
// by the object and the resource sessions it makes.
struct RecordingSource {
  // The file the next call goes to; null records nothing (a trace that is off).
  std::function<std::shared_ptr<RecordingFile>()> file;
  // When set, nothing is recorded while it is false, and file is not asked: a
  // call then costs one load of it more than the object it wraps.
  const std::atomic<bool>* recording = nullptr;
  // The target's time in nanoseconds while its clock is virtual; empty (or
  // nothing returned) where it has none.
  std::function<std::optional<uint64_t>()> virtualNow;
  // Adds what the target knows of the call that just returned to its line.
  std::function<void(Json& line)> annotate;
};

// A session object as the files it appears in know it: its number in each, given
// with its "@session" line (its parent's first) when its first call there is
// written.
class RecordedIdentity {
 public:
  // details: more members of the "@session" line.
  RecordedIdentity(std::string resource, std::string origin,
                   std::shared_ptr<RecordedIdentity> parent, Json details = Json::object());
  uint64_t numberIn(RecordingFile& file);
  const std::string& resource() const { return resource_; }

 private:
  const std::string resource_;
  const std::string origin_;
  const std::shared_ptr<RecordedIdentity> parent_;
  const Json details_;
  std::mutex mutex_;
  std::atomic<uint64_t> fileSerial_{0};  // the file that number_ belongs to
  std::atomic<uint64_t> number_{0};
};

class RecordingSession final : public trevo::IFpgaSession3 {
 public:
  // Takes the caller's reference to inner.
  RecordingSession(trevo::IFpgaSession* inner, std::shared_ptr<const RecordingSource> source,
                   std::shared_ptr<RecordedIdentity> identity);
  RecordingSession(const RecordingSession&) = delete;
  RecordingSession& operator=(const RecordingSession&) = delete;

  TREVO_SESSION_OVERRIDES()

 private:
  ~RecordingSession() = default;

  template <typename R, typename Invoke, typename... Arguments>
  R record(trevo::SessionOp op, const std::vector<std::string_view>& names,
           oxerr::CallStatus* status, Invoke&& invoke, const Arguments&... arguments);

  trevo::IFpgaSession* const inner_;
  const std::shared_ptr<const RecordingSource> source_;
  const std::shared_ptr<RecordedIdentity> identity_;
};

// inner wrapped in a recording session that writes every call to file.
trevo::IFpgaSession* recordedTo(trevo::IFpgaSession* inner, std::shared_ptr<RecordingFile> file,
                                const std::string& resource, const char* origin,
                                std::function<std::optional<uint64_t>()> virtualNow = nullptr);

// inner wrapped in a recording session when the environment asks for a
// recording, or else configured (which may be null) does; else inner itself.
// virtualNow: the target's virtual time, where it has one.
trevo::IFpgaSession* recordedWhenAsked(
    trevo::IFpgaSession* inner, const char* resource, const char* origin,
    const RecordingRequest* configured,
    std::function<std::optional<uint64_t>()> virtualNow = nullptr);

}  // namespace kavrel_record
