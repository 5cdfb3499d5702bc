// The replay provider's session objects: each answers a program's calls with a
// recording's, the recorded status, results, outputs and data, so that the
// program runs as it ran when recorded with no target present. A call the
// recording does not hold at that point is refused with the divergence code and
// a sentence naming what the recording holds there.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "recording.h"
#include "trevodevenum/i_fpga_session.h"
#include "trevodevenum/session_operation_info.h"

namespace kavrel_record {

// What the provider needs of its host: the code and sentence of a divergence,
// and the traditional sessions of enumerator objects.
struct ServeHooks {
  int32_t divergenceCode = 0;
  std::function<void(const std::string&)> sentence;
  std::function<trevo::ITraditionalSession*(const std::string& resource)> traditional;
};

// One recording served back: its calls, session by session, in order.
class ServedRecording : public std::enable_shared_from_this<ServedRecording> {
 public:
  ServedRecording(Recording recording, ServeHooks hooks);

  // The object of the next recorded session that an open made; nullptr with the
  // divergence's sentence when the recording holds none.
  trevo::IFpgaSession* nextSession(const std::string& resource);

  const ServeHooks& hooks() const { return hooks_; }
  const DataPolicy& policy() const { return recording_.policy; }
  // The session's next recorded call, taken out; nullptr when it holds no more.
  const RecordedCall* take(uint64_t session);
  const RecordedCall* peek(uint64_t session);

 private:
  const Recording recording_;
  const ServeHooks hooks_;
  std::mutex mutex_;
  std::deque<const RecordedCall*> roots_;  // sessions not yet opened, in order
  std::map<uint64_t, std::deque<const RecordedCall*>> calls_;
};

class ServedSession final : public trevo::IFpgaSession3 {
 public:
  ServedSession(std::shared_ptr<ServedRecording> recording, uint64_t id, std::string resource);
  ServedSession(const ServedSession&) = delete;
  ServedSession& operator=(const ServedSession&) = delete;

  TREVO_SESSION_OVERRIDES()

 private:
  ~ServedSession() = default;

  template <typename R, typename... Arguments>
  R serve(trevo::SessionOp op, const std::vector<std::string_view>& names,
          oxerr::CallStatus* status, const Arguments&... arguments);
  void diverge(oxerr::CallStatus* status, const std::string& sentence);

  const std::shared_ptr<ServedRecording> recording_;
  const uint64_t id_;
  const std::string resource_;
  int32_t version_ = 3;                    // the last version the recording answered
  std::atomic<bool> diverged_{false};      // the first divergence was told
  std::mutex mutex_;                       // kept_
  std::deque<std::vector<uint8_t>> kept_;  // texts and regions handed out
  char token_ = 0;                         // what a recorded non-null context pointer becomes
};

// The served recording that the environment asks for (KAVREL_REPLAY names it),
// read on first use; nullptr when none is asked for. A recording that cannot
// be read is reported through sentence and fails every open.
std::shared_ptr<ServedRecording> servedFromEnvironment(const ServeHooks& hooks, std::string* why);

}  // namespace kavrel_record
