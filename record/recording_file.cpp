/*
 * Writes recordings and finds out from the environment whether one is wanted.
 * recordingRequestFromEnvironment makes a request, recordingFor turns it into one shared
 * RecordingFile per path, and create opens the file and passes it to adopt, which writes the
 * header before anyone else can hold the object. From then on write appends lines under mutex_.
 * The first failure is kept and stops later writes.
 */
#include "recording_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/files.h"

namespace kavrel_record {

namespace {

std::string recordingStopped(const std::string& path, const std::string& why) {
  return "the recording " + path + " stopped: " + why;
}

// Counted up before use, so the first file gets 1 and RecordedIdentity can take 0 to mean that it
// has no file yet.
std::atomic<uint64_t> lastSerial{0};

}  // namespace

std::shared_ptr<RecordingFile> RecordingFile::create(const std::string& path,
                                                     const DataPolicy& policy, std::string* why) {
  // The recording holds the data the sessions moved: the user's alone, and never
  // written through a link planted at its name.
  std::string reason;
  std::FILE* file = kavrel_sim::platform::createPrivateFile(path.c_str(), &reason);
  if (file == nullptr) {
    *why = "cannot write the recording " + path + ": " + reason;
    return nullptr;
  }
  return adopt(file, path, policy, "kavrel", recordingStopped);
}

std::shared_ptr<RecordingFile> RecordingFile::adopt(std::FILE* file, const std::string& path,
                                                    const DataPolicy& policy, const char* program,
                                                    FailureSentence sentence) {
  // The constructor is private, which rules out std::make_shared.
  std::shared_ptr<RecordingFile> recording(
      new RecordingFile(file, path, policy, program, std::move(sentence)));
  recording->write(Json{{"format", kFormatName},
                        {"version", kFormatVersion},
                        {"data", policy.digest ? "digest" : "full"},
                        {"digestAbove", policy.digestAbove}});
  return recording;
}

// program is kept as a bare pointer and must outlive the object. origin_ is the zero point of
// elapsed.
RecordingFile::RecordingFile(std::FILE* file, std::string path, const DataPolicy& policy,
                             const char* program, FailureSentence sentence)
    : file_(file),
      path_(std::move(path)),
      policy_(policy),
      program_(program),
      sentence_(std::move(sentence)),
      serial_(++lastSerial),
      origin_(std::chrono::steady_clock::now()) {}

RecordingFile::~RecordingFile() {
  if (file_ != nullptr) std::fclose(file_);
}

uint64_t RecordingFile::elapsed() const {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now() - origin_)
                                   .count());
}

// Takes mutex_, so it must not be called with that lock held.
uint32_t RecordingFile::threadNumber() {
  std::lock_guard<std::mutex> lock(mutex_);
  auto [it, added] = threads_.emplace(std::this_thread::get_id(), 0);
  // The size already counts the new entry: the first thread gets 1, the second 2.
  if (added) it->second = static_cast<uint32_t>(threads_.size());
  return it->second;
}

// Needs mutex_ held. The first reason stays; later ones return early and print nothing.
void RecordingFile::failLocked(const std::string& why) {
  if (failed_.load()) return;
  failure_ = sentence_(path_, why);
  // Set after failure_ is filled in, so a thread that sees failed() finds the sentence complete.
  failed_.store(true, std::memory_order_release);
  std::fprintf(stderr, "%s: %s\n", program_, failure_.c_str());
}

void RecordingFile::write(const Json& line) noexcept {
  try {
    // Invalid UTF-8 is replaced instead of throwing, and line breaks inside strings are escaped,
    // so a record stays on one line. The text is made before the lock is taken, which keeps other
    // threads waiting for the file write alone.
    std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
    text += '\n';
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_.load() || file_ == nullptr) return;
    // Flushed line by line, so that a program that crashes leaves every call it
    // made before in the file.
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0)
      failLocked(std::strerror(errno));
  } catch (...) {
    try {
      // The lock taken in the try block was released as the exception left it, so locking again
      // cannot deadlock.
      std::lock_guard<std::mutex> lock(mutex_);
      failLocked("a line could not be made");
    } catch (...) {
      // Even the sentence could not be made; the flag alone still stops later lines.
      failed_ = true;
    }
  }
}

std::string RecordingFile::failure() {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

std::string RecordingFile::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A second close finds no file and reports success; the destructor skips a closed file the same
  // way.
  if (file_ == nullptr) return "";
  const int closed = std::fclose(file_);
  file_ = nullptr;
  return closed != 0 ? std::strerror(errno) : "";
}

namespace {

// A size in bytes from the environment, or fallback when unset or not a number.
size_t sizeFromEnvironment(const char* name, size_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  // The whole text has to be a number: "1024" gives 1024, while "64k" stops at the k and gives the
  // fallback.
  return *end == '\0' ? static_cast<size_t>(value) : fallback;
}

}  // namespace

std::optional<RecordingRequest> recordingRequestFromEnvironment(std::string* why) {
  // The path as UTF-8 text: on Windows the narrow environment would hold it in
  // the code page, losing what it cannot show.
  std::string path;
  if (!kavrel_sim::platform::environmentVariable("KAVREL_RECORD", &path) || path.empty())
    return std::nullopt;
  const char* data = std::getenv("KAVREL_RECORD_DATA");
  // Unset and empty both mean full. Any other unknown word refuses the recording, so a misspelt
  // "digest" does not write full data.
  if (data != nullptr && *data != '\0' && std::strcmp(data, "full") != 0 &&
      std::strcmp(data, "digest") != 0) {
    *why = std::string("KAVREL_RECORD_DATA is \"") + data + "\", not full or digest: not recording";
    return std::nullopt;
  }
  RecordingRequest request{path, DataPolicy{}};
  request.policy.digest = data != nullptr && std::strcmp(data, "digest") == 0;
  // The fallback is the threshold a default DataPolicy has.
  request.policy.digestAbove =
      sizeFromEnvironment("KAVREL_RECORD_DIGEST_ABOVE", request.policy.digestAbove);
  return request;
}

// Files are shared by path alone: a second request for the same path gets the first one's file,
// with the first one's policy. The lock is held while the file is made, so two threads cannot both
// create and truncate it.
std::shared_ptr<RecordingFile> recordingFor(const RecordingRequest& request) {
  static std::mutex mutex;
  // Every file asked for, once: a file that cannot be made is not tried again.
  static auto* made = new std::map<std::string, std::shared_ptr<RecordingFile>>;
  std::lock_guard<std::mutex> lock(mutex);
  const auto found = made->find(request.path);
  if (found != made->end()) return found->second;
  std::string why;
  std::shared_ptr<RecordingFile> recording =
      RecordingFile::create(request.path, request.policy, &why);
  if (!recording) std::fprintf(stderr, "kavrel: %s\n", why.c_str());
  (*made)[request.path] = recording;
  return recording;
}

}  // namespace kavrel_record
