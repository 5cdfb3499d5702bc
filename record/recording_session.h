// A session object that records every operation of the object it wraps: the
// arguments, the status and results, the data moved (or its digest), the
// thread and the time, one line per call. It answers exactly what the wrapped
// object answers, and gives itself up with it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "call_codec.h"
#include "recording_file.h"
#include "trevodevenum/i_fpga_session.h"
#include "trevodevenum/session_operation_info.h"

namespace kavrel_record {

class RecordingSession final : public trevo::IFpgaSession3 {
 public:
  // Takes the caller's reference to inner. resource and origin describe where the
  // object came from, for the session's first line ("enumerator", "server" or
  // "resource" of parent).
  RecordingSession(trevo::IFpgaSession* inner, std::shared_ptr<RecordingFile> file,
                   const std::string& resource, const char* origin, uint64_t parent = 0);
  RecordingSession(const RecordingSession&) = delete;
  RecordingSession& operator=(const RecordingSession&) = delete;

  TREVO_SESSION_OVERRIDES()

 private:
  ~RecordingSession() = default;

  template <typename R, typename Invoke, typename... Arguments>
  R record(trevo::SessionOp op, const std::vector<std::string_view>& names,
           oxerr::CallStatus* status, Invoke&& invoke, const Arguments&... arguments);

  trevo::IFpgaSession* const inner_;
  const std::shared_ptr<RecordingFile> file_;
  const uint64_t id_;
  const std::string resource_;
};

// inner wrapped in a recording session when the environment asks for a
// recording, or else configured (which may be null) does; else inner itself.
trevo::IFpgaSession* recordedWhenAsked(trevo::IFpgaSession* inner, const char* resource,
                                       const char* origin, const RecordingRequest* configured);

}  // namespace kavrel_record
