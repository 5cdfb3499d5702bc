#include "trace.h"

#include <cerrno>
#include <cstring>

#include "kavrel_sim/kavrel_sim_faults.h"
#include "platform/files.h"
#include "router_api.h"
#include "status.h"

namespace kavrel_sim {

void Trace::begin(CallRecord& call) {
  call.generation = generation_.load(std::memory_order_acquire);
  if (call.generation == 0) return;
  call.seq = seq_.fetch_add(1) + 1;
  call.start = std::chrono::steady_clock::now();
}

void Trace::end(const CallRecord& call, const CallerInfo& caller, int32_t status) noexcept {
  if (call.generation == 0) return;
  try {
    TraceJson line;
    std::lock_guard<std::mutex> lock(mutex_);
    // A call begun in a trace that has stopped since belongs to no file.
    if (generation_.load() != call.generation || file_ == nullptr) return;
    using Seconds = std::chrono::duration<double>;
    line["seq"] = call.seq;
    constexpr double kNanosecondsPerSecond = 1e9;
    if (call.clock)
      line["time"] = static_cast<double>(call.clockStart) / kNanosecondsPerSecond;
    else
      line["time"] = Seconds(call.start - origin_).count();
    line["session"] = caller.session;
    if (caller.handle != 0) line["handle"] = caller.handle;
    if (caller.target) line["target"] = *caller.target;
    line["op"] = opInfo(call.op).name;
    line["args"] = call.args.is_null() ? TraceJson::object() : call.args;
    line["status"] = status;
    line["moved"] = call.moved;
    if (call.timedOut >= 0) line["timedOut"] = call.timedOut != 0;
    if (!call.result.is_null()) line["result"] = call.result;
    if (call.fault) line["fault"] = call.fault;
    if (call.clock)
      line["duration"] =
          static_cast<double>(call.clock->now() - call.clockStart) / kNanosecondsPerSecond;
    else
      line["duration"] = Seconds(std::chrono::steady_clock::now() - call.start).count();
    const std::string text = line.dump(-1, ' ', false, TraceJson::error_handler_t::replace) + "\n";
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0)
      failLocked(std::strerror(errno));
  } catch (...) {
    // The trace is only a record: whatever goes wrong in it stays there.
  }
}

void Trace::failLocked(const std::string& why) {
  failure_ = path_ + ": writing the trace failed (" + why + "); the trace stopped";
  std::fprintf(stderr, "kavrel-sim: %s\n", failure_.c_str());
  std::fclose(file_);
  file_ = nullptr;
  generation_ = 0;
}

int32_t Trace::start(const char* path) {
  if (path == nullptr || path[0] == '\0') {
    setLastErrorText("no trace file named");
    return kSimStatusInvalidArgument;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (file_) std::fclose(file_);
  file_ = nullptr;
  generation_ = 0;
  failure_.clear();
  // A trace records what a program did, arguments and data names included: the
  // file is made readable by its owner only, and a link planted at its name is not
  // followed to overwrite some other file. A named pipe is written only when a
  // reader waits at it: the open does not wait for one.
  std::string why;
  std::FILE* f = platform::createPrivateFile(path, &why);
  if (f == nullptr) {
    setLastErrorText(std::string(path) + ": cannot be opened for the trace (" + why + ")");
    return kSimStatusTraceFileUnwritable;
  }
  file_ = f;
  path_ = path;
  origin_ = std::chrono::steady_clock::now();
  seq_ = 0;
  generation_ = ++lastGeneration_;
  return 0;
}

int32_t Trace::stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  generation_ = 0;
  int32_t code = 0;
  if (file_) {
    if (std::fclose(file_) != 0) {
      failure_ = path_ + ": closing the trace failed (" + std::strerror(errno) + ")";
    }
    file_ = nullptr;
  }
  if (!failure_.empty()) {
    setLastErrorText(failure_);
    failure_.clear();
    code = kSimStatusTraceWriteFailed;
  }
  return code;
}

Trace& trace() {
  static auto* t = new Trace;
  return *t;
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
