// The cost of recording a session: a register read on an in-memory session
// object as it is when no recording runs (the object itself: recording wraps
// only the objects of a recorded process), and through the recording session
// object, keeping the data whole or as digests. The recording goes to a file in
// a folder the benchmark makes and removes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include "memory_session.h"
#include "recording_session.h"

namespace kavrel_bench {
namespace {

// A scratch folder for the recordings, removed with what it holds.
class ScratchFolder {
 public:
  ScratchFolder() {
    char pattern[] = "/tmp/kavrel-bench-recording-XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    if (path_.empty()) return;
    unlink((path_ + "/calls.rec").c_str());
    rmdir(path_.c_str());
  }
  std::string file() const { return path_ + "/calls.rec"; }
  bool made() const { return !path_.empty(); }

 private:
  std::string path_;
};

void readRegisters(benchmark::State& state, trevo::IFpgaSession* session) {
  for (auto _ : state) {
    trevo::CallStatus status = oxerr::makeShortStatus();
    benchmark::DoNotOptimize(session->readU32(8, false, &status));
    if (status.code != 0) {
      state.SkipWithError("a register read failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ReadUnrecorded(benchmark::State& state) {
  auto* session = new MemorySession;
  readRegisters(state, session);
  session->release();
}

void recorded(benchmark::State& state, bool digest) {
  ScratchFolder folder;
  std::string why;
  kavrel_record::DataPolicy policy;
  policy.digest = digest;
  auto file =
      folder.made() ? kavrel_record::RecordingFile::create(folder.file(), policy, &why) : nullptr;
  if (!file) {
    state.SkipWithError(("no recording: " + why).c_str());
    return;
  }
  auto* session = kavrel_record::recordedTo(new MemorySession, file, "bench0", "server");
  readRegisters(state, session);
  session->release();
}

// Through a recording session whose trace does not run, as each session object
// of the simulated target is while no trace runs: the call is passed on after
// one look at the trace's flag.
void BM_ReadTraceOff(benchmark::State& state) {
  static const std::atomic<bool> tracing{false};
  auto source = std::make_shared<kavrel_record::RecordingSource>();
  source->file = [] { return std::shared_ptr<kavrel_record::RecordingFile>(); };
  source->recording = &tracing;
  auto* session = new kavrel_record::RecordingSession(
      new MemorySession, std::move(source),
      std::make_shared<kavrel_record::RecordedIdentity>("bench0", "server", nullptr));
  readRegisters(state, session);
  session->release();
}

void BM_ReadRecordedFull(benchmark::State& state) {
  recorded(state, false);
}
void BM_ReadRecordedDigest(benchmark::State& state) {
  recorded(state, true);
}

BENCHMARK(BM_ReadUnrecorded)->Name("recording/read/unrecorded");
BENCHMARK(BM_ReadTraceOff)->Name("recording/read/trace-off");
BENCHMARK(BM_ReadRecordedFull)->Name("recording/read/recorded-full");
BENCHMARK(BM_ReadRecordedDigest)->Name("recording/read/recorded-digest");

}  // namespace
}  // namespace kavrel_bench
