#include "served_session.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "call_codec.h"
#include "platform/files.h"

namespace kavrel_record {

using trevo::SessionOp;

ServedRecording::ServedRecording(Recording recording, ServeHooks hooks)
    : recording_(std::move(recording)), hooks_(std::move(hooks)) {
  for (const RecordedCall& call : recording_.calls) {
    if (call.op == "@session") {
      if (call.parent == 0) roots_.push_back(&call);
      continue;
    }
    calls_[call.session].push_back(&call);
  }
}

trevo::IFpgaSession* ServedRecording::nextSession(const std::string& resource) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (roots_.empty()) {
    lock.unlock();
    hooks_.sentence("the recording holds no further session for the open of " + resource);
    return nullptr;
  }
  const RecordedCall* root = roots_.front();
  roots_.pop_front();
  lock.unlock();
  return new ServedSession(shared_from_this(), root->session, resource);
}

const RecordedCall* ServedRecording::take(uint64_t session) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto& queue = calls_[session];
  if (queue.empty()) return nullptr;
  const RecordedCall* call = queue.front();
  queue.pop_front();
  return call;
}

const RecordedCall* ServedRecording::peek(uint64_t session) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto& queue = calls_[session];
  return queue.empty() ? nullptr : queue.front();
}

ServedSession::ServedSession(std::shared_ptr<ServedRecording> recording, uint64_t id,
                             std::string resource)
    : recording_(std::move(recording)), id_(id), resource_(std::move(resource)) {}

void ServedSession::diverge(oxerr::CallStatus* status, const std::string& sentence) {
  recording_->hooks().sentence(sentence);
  if (status != nullptr && status->code >= 0) status->code = recording_->hooks().divergenceCode;
}

template <typename R, typename... Arguments>
R ServedSession::serve(SessionOp op, const std::vector<std::string_view>& names,
                       oxerr::CallStatus* status, const Arguments&... arguments) {
  const char* name = trevo::sessionOperation(op).name;
  const CallSlots slots = describeCall(names, arguments...);
  RecordedCall asked;
  asked.op = name;
  asked.args = slots.arguments();
  const RecordedCall* next = recording_->peek(id_);
  const bool givesUp = op == SessionOp::close || op == SessionOp::release;
  auto refuse = [&](const std::string& why) -> R {
    // The first divergence is the one to tell: what the program does after it
    // (giving the object up) is answered without a sentence of its own.
    if (!diverged_.exchange(true))
      diverge(status, "replay divergence on session " + std::to_string(id_) +
                          ": the program called " + describeCall(asked) + ", " + why);
    if constexpr (std::is_void_v<R>) {
      if (givesUp) delete this;
      return;
    }
    if constexpr (std::is_same_v<R, int32_t>) {
      if (op == SessionOp::getInterfaceVersion) return version_;
    }
    if constexpr (!std::is_void_v<R>) return R{};
  };
  if (next == nullptr) return refuse("where the recording holds no further call");
  if (next->op != name || next->args != asked.args)
    return refuse("where the recording holds " + describeCall(*next) + " (call " +
                  std::to_string(next->seq) + ")");
  const RecordedCall& call = *recording_->take(id_);
  // Outputs first, then what depends on them (a region's size on acquired).
  for (const Slot& slot : slots.slots()) {
    const std::string key(slot.name);
    if (slot.role == Role::OutValue && slot.pointer != nullptr && slot.writeOut != nullptr &&
        call.out.contains(key) && !call.out[key].is_null())
      slot.writeOut(const_cast<void*>(slot.pointer), call.out[key]);
  }
  for (const Slot& slot : slots.slots()) {
    const std::string key(slot.name);
    if (slot.pointer == nullptr) continue;
    if (slot.role == Role::OutBuffer && call.out.contains(key)) {
      std::vector<uint8_t> bytes;
      if (!decodeData(call.out[key], &bytes))
        return refuse("whose " + key + " the recording holds only as a digest");
      std::memcpy(const_cast<void*>(slot.pointer), bytes.data(),
                  std::min(bytes.size(), slots.bufferBytes(slot)));
    } else if (slot.role == Role::OutRegion && call.status >= 0) {
      std::vector<uint8_t> region(slots.bufferBytes(slot) + 1, 0);
      if (call.out.contains(key)) {
        std::vector<uint8_t> bytes;
        if (!decodeData(call.out[key], &bytes))
          return refuse("whose region the recording holds only as a digest");
        std::memcpy(region.data(), bytes.data(), std::min(bytes.size(), region.size()));
      }
      std::lock_guard<std::mutex> lock(mutex_);
      kept_.push_back(std::move(region));
      *static_cast<void**>(const_cast<void*>(slot.pointer)) = kept_.back().data();
    }
  }
  if (status != nullptr && call.hasStatus) status->code = call.status;
  if constexpr (std::is_void_v<R>) {
    if (givesUp) delete this;
  } else if constexpr (std::is_same_v<R, trevo::IFpgaSession*>) {
    if (!call.result.is_number_unsigned()) return nullptr;
    return new ServedSession(recording_, call.result.get<uint64_t>(), resource_);
  } else if constexpr (std::is_same_v<R, trevo::ITraditionalSession*>) {
    return call.result == true ? recording_->hooks().traditional(resource_) : nullptr;
  } else if constexpr (std::is_same_v<R, const char*>) {
    if (call.result.is_null()) return nullptr;
    if (!call.result.is_string()) return refuse("whose text the recording holds only as a digest");
    const std::string& text = call.result.get_ref<const std::string&>();
    std::lock_guard<std::mutex> lock(mutex_);
    kept_.emplace_back(text.begin(), text.end());
    kept_.back().push_back(0);
    return reinterpret_cast<const char*>(kept_.back().data());
  } else if constexpr (std::is_pointer_v<R>) {
    return call.result == true ? static_cast<R>(static_cast<void*>(&token_)) : nullptr;
  } else {
    const R result = jsonValue<R>(call.result);
    if constexpr (std::is_same_v<R, int32_t>) {
      if (op == SessionOp::getInterfaceVersion) version_ = result;
    }
    return result;
  }
}

#define KAVREL_SERVE_OPERATION_(name, Return, Parameters, Arguments, reporting, ...)       \
  Return ServedSession::name(TREVO_SESSION_PARAMETERS(Parameters, reporting)) {            \
    static const std::vector<std::string_view> names = argumentNames(#Arguments);          \
    return serve<Return>(SessionOp::name, names,                                           \
                         KAVREL_RECORD_STATUS_OF(reporting) KAVREL_RECORD_THEN Arguments); \
  }
TREVO_FOR_EACH_SESSION_OPERATION(KAVREL_SERVE_OPERATION_)
#undef KAVREL_SERVE_OPERATION_

std::shared_ptr<ServedRecording> servedFromEnvironment(const ServeHooks& hooks, std::string* why) {
  static std::mutex mutex;
  static std::shared_ptr<ServedRecording> served;
  static std::string failure;
  static bool tried = false;
  std::lock_guard<std::mutex> lock(mutex);
  if (!tried) {
    tried = true;
    // As UTF-8 text, which a narrow environment on Windows cannot hold.
    std::string path;
    if (kavrel_sim::platform::environmentVariable("KAVREL_REPLAY", &path) && !path.empty()) {
      try {
        served = std::make_shared<ServedRecording>(readRecording(path), hooks);
      } catch (const std::exception& e) {
        failure = e.what();
      }
    }
  }
  *why = failure;
  return served;
}

}  // namespace kavrel_record
