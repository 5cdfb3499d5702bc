#include "trace.h"

#include <cerrno>
#include <cstring>

#include "faults.h"
#include "kavrel_sim/kavrel_sim_faults.h"
#include "platform/files.h"
#include "recording_session.h"
#include "router_api.h"
#include "status.h"

namespace kavrel_sim {

namespace {

// A trace keeps the data that comes back as its digest past this size, so that a
// long stream does not fill the disk; the data sent is kept whole, for a replay.
constexpr size_t kTraceDigestAbove = 64;

std::string traceStopped(const std::string& path, const std::string& why) {
  return path + ": writing the trace failed (" + why + "); the trace stopped";
}

}  // namespace

std::shared_ptr<kavrel_record::RecordingFile> Trace::file() {
  if (!on_.load(std::memory_order_acquire)) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  if (file_ == nullptr || file_->failed()) return nullptr;
  return file_;
}

int32_t Trace::start(const char* path) {
  if (path == nullptr || path[0] == '\0') {
    setLastErrorText("no trace file named");
    return kSimStatusInvalidArgument;
  }
  // A trace already running stops first; its failure, if any, is not told.
  end();
  // A trace records what a program did, arguments and data included: the file is
  // made readable by its owner only, and a link planted at its name is not
  // followed to overwrite some other file. A named pipe is written only when a
  // reader waits at it: the open does not wait for one.
  std::string why;
  std::FILE* f = platform::createPrivateFile(path, &why);
  if (f == nullptr) {
    setLastErrorText(std::string(path) + ": cannot be opened for the trace (" + why + ")");
    return kSimStatusTraceFileUnwritable;
  }
  kavrel_record::DataPolicy policy;
  policy.digest = true;
  policy.digestAbove = kTraceDigestAbove;
  auto file = kavrel_record::RecordingFile::adopt(f, path, policy, "kavrel-sim", traceStopped);
  std::lock_guard<std::mutex> lock(mutex_);
  file_ = std::move(file);
  on_ = true;
  return 0;
}

std::string Trace::end() {
  std::shared_ptr<kavrel_record::RecordingFile> file;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    on_ = false;
    file = std::move(file_);
  }
  if (file == nullptr) return "";
  // Calls still running keep the file until they end; what they write after this
  // is dropped.
  const std::string failure = file->failure();
  const std::string closing = file->close();
  if (failure.empty() && !closing.empty())
    return file->path() + ": closing the trace failed (" + closing + ")";
  return failure;
}

int32_t Trace::stop() {
  const std::string failure = end();
  if (failure.empty()) return 0;
  setLastErrorText(failure);
  return kSimStatusTraceWriteFailed;
}

Trace& trace() {
  static auto* t = new Trace;
  return *t;
}

std::function<std::optional<uint64_t>()> virtualTimeOf(Target& target) {
  const Clock* clock = &target.clock();
  return [clock]() -> std::optional<uint64_t> {
    if (!clock->isVirtual()) return std::nullopt;
    return clock->now();
  };
}

trevo::IFpgaSession* newTracedSession(Target& target, SimSession::Origin origin, uint32_t handle) {
  auto* session = new SimSession(target, origin, handle);
  // One source for the object and the resource sessions it makes: they share its
  // target.
  static const auto file = [] { return trace().file(); };
  auto source = std::make_shared<kavrel_record::RecordingSource>();
  source->file = file;
  source->recording = &trace().running();
  source->virtualNow = virtualTimeOf(target);
  source->annotate = [](kavrel_record::Json& line) {
    if (const char* fault = callFault()) line["fault"] = fault;
  };
  kavrel_record::Json details = kavrel_record::Json::object();
  if (session->handle() != 0) details["handle"] = session->handle();
  const char* from = origin == SimSession::Origin::Enumerator ? "enumerator"
                     : origin == SimSession::Origin::Server   ? "server"
                                                              : "resource";
  return new kavrel_record::RecordingSession(session, std::move(source),
                                             std::make_shared<kavrel_record::RecordedIdentity>(
                                                 target.name(), from, nullptr, std::move(details)));
}

}  // namespace kavrel_sim

extern "C" {

KAVREL_SIM_API int32_t kavrelsim_startTrace(const char* path) {
  int32_t remote = 0;
  if (path != nullptr && path[0] != '\0' && kavrel_providers::forwardTrace(path, &remote))
    return remote;
  return kavrel_sim::guardedCode([&] {
    // Every failure of start and stop has recorded its sentence.
    if (int32_t code = kavrel_sim::trace().start(path))
      throw kavrel_sim::SimError(code, __FILE__, __LINE__, true);
  });
}

KAVREL_SIM_API int32_t kavrelsim_stopTrace(void) {
  int32_t remote = 0;
  if (kavrel_providers::forwardTrace("", &remote)) return remote;
  return kavrel_sim::guardedCode([&] {
    if (int32_t code = kavrel_sim::trace().stop())
      throw kavrel_sim::SimError(code, __FILE__, __LINE__, true);
  });
}

}  // extern "C"
