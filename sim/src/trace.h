// The call trace of the simulated target (kavrel_sim_faults.h, docs/traces.md):
// while one runs, every operation of the simulated target's session objects goes
// to a recording file of record/, the one writer of recordings. Each object is
// handed out wrapped in a recording session whose file is the running trace's,
// if any: without a trace a call costs one atomic load more.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "recording_file.h"
#include "session.h"
#include "target.h"

namespace kavrel_sim {

class Trace {
 public:
  // The file calls go to now; null while no trace runs, or once a line could not
  // be written.
  std::shared_ptr<kavrel_record::RecordingFile> file();

  int32_t start(const char* path);
  int32_t stop();
  // True while a trace runs.
  const std::atomic<bool>& running() const { return on_; }

 private:
  // Stops the trace: why its file is incomplete, or "".
  std::string end();

  std::mutex mutex_;
  std::atomic<bool> on_{false};
  std::shared_ptr<kavrel_record::RecordingFile> file_;
};

Trace& trace();

// A new session object of target, wrapped so that a trace, whenever one runs,
// records its operations.
trevo::IFpgaSession* newTracedSession(Target& target, SimSession::Origin origin,
                                      uint32_t handle = 0);

// The target's time while its clock is virtual, for the lines of a recording.
std::function<std::optional<uint64_t>()> virtualTimeOf(Target& target);

}  // namespace kavrel_sim
