// The file a recording goes to: a header line, then one JSON line per call, each
// written whole under a lock. The format is docs/record-replay.md's; the one
// writer of recordings and of the simulated target's traces.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

#include "call_codec.h"

namespace kavrel_record {

inline constexpr char kFormatName[] = "kavrel-recording";
// Version 2 added the target's virtual time of each call (vns, vend) and what a
// target tells of its session objects and calls; a reader takes version 1 too.
inline constexpr int kFormatVersion = 2;
inline constexpr int kOldestFormatVersion = 1;

class RecordingFile {
 public:
  // The sentence kept and told once on standard error when a line cannot be
  // written, for the reason why.
  using FailureSentence =
      std::function<std::string(const std::string& path, const std::string& why)>;

  // Creates (or truncates) the file and writes its header; nullptr with the reason
  // when it cannot.
  static std::shared_ptr<RecordingFile> create(const std::string& path, const DataPolicy& policy,
                                               std::string* why);
  // The same on a file the caller opened (and that this object closes), with its
  // own sentence for a failed write, told after program's name on standard error.
  static std::shared_ptr<RecordingFile> adopt(std::FILE* file, const std::string& path,
                                              const DataPolicy& policy, const char* program,
                                              FailureSentence sentence);
  ~RecordingFile();
  RecordingFile(const RecordingFile&) = delete;
  RecordingFile& operator=(const RecordingFile&) = delete;

  const DataPolicy& policy() const { return policy_; }
  const std::string& path() const { return path_; }
  // Tells this file from every other one of the process, also from a later file
  // that happens to take its place in memory.
  uint64_t serial() const { return serial_; }
  // The next call's number, in the order calls begin.
  uint64_t nextSeq() { return ++seq_; }
  uint64_t nextSession() { return ++session_; }
  // Nanoseconds since the recording began.
  uint64_t elapsed() const;
  // The calling thread's number in the recording: 1, 2, ... as threads first call.
  uint32_t threadNumber();
  // Writes one line. Never throws: a line that cannot be written ends the
  // recording, and the reason is written to standard error once.
  void write(const Json& line) noexcept;
  // Whether a line could not be written, and the sentence told for it.
  bool failed() const { return failed_.load(std::memory_order_acquire); }
  std::string failure();
  // Closes the file; lines written later are dropped. The reason when closing
  // failed, else "".
  std::string close();

 private:
  RecordingFile(std::FILE* file, std::string path, const DataPolicy& policy, const char* program,
                FailureSentence sentence);
  void failLocked(const std::string& why);

  std::FILE* file_;
  const std::string path_;
  const DataPolicy policy_;
  const char* const program_;
  const FailureSentence sentence_;
  const uint64_t serial_;
  const std::chrono::steady_clock::time_point origin_;
  std::atomic<uint64_t> seq_{0};
  std::atomic<uint64_t> session_{0};
  std::mutex mutex_;  // file_, threads_, failure_
  std::unordered_map<std::thread::id, uint32_t> threads_;
  std::atomic<bool> failed_{false};
  std::string failure_;
};

// Where a recording goes and how much data it keeps.
struct RecordingRequest {
  std::string path;
  DataPolicy policy;
};

// The recording the environment asks for: KAVREL_RECORD names its file,
// KAVREL_RECORD_DATA is full or digest, KAVREL_RECORD_DIGEST_ABOVE the size in
// bytes above which digest mode keeps only a digest. Nothing when it asks for
// none; nothing, with the reason in *why, when it asks in a way that cannot be
// followed.
std::optional<RecordingRequest> recordingRequestFromEnvironment(std::string* why);

// The recording of a request, made the first time a file is asked for and then
// shared by every session of the process; nullptr when it cannot be made (the
// reason goes to standard error once).
std::shared_ptr<RecordingFile> recordingFor(const RecordingRequest& request);

}  // namespace kavrel_record
