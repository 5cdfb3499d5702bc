#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bitfile.h"
#include "kavrel/kavrel.h"
#include "recording_session.h"
#include "remote_link.h"
#include "served_session.h"
#include "service_api.h"
#include "services_state.h"
#include "session.h"
#include "status.h"
#include "target.h"
#include "targets_config.h"
#include "trace.h"
#include "trevodevenum/session_handle.h"

namespace kavrel_sim {
namespace {

// -- session handles -------------------------------------------------------------
// The lowest free slot is taken, and its tag moves on (1 to 4095, never 0) each
// time the slot is handed out again, so a handle kept after its release is
// refused. A handle with flag bits set is the handle issued, as the library's
// session table takes it: callers set the resource flag on handles themselves.
constexpr uint32_t kSlotCount = 65536;

class HandleTable {
 public:
  Status acquire(uint32_t* handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The lowest free slot: a released one if any, else the next one never used.
    uint32_t slot;
    if (!free_.empty()) {
      slot = *free_.begin();
      free_.erase(free_.begin());
    } else {
      slot = static_cast<uint32_t>(used_.size());
      if (slot == kSlotCount) return kSimStatusNoFreeHandle;
      used_.push_back(false);
      tags_.push_back(0);
    }
    tags_[slot] = tags_[slot] % trevo::kHandleTagMask + 1;
    used_[slot] = true;
    ++open_;
    *handle = trevo::makeHandle(slot, tags_[slot]);
    return 0;
  }

  Status release(uint32_t handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!liveLocked(handle)) return kSimStatusUnknownHandle;
    used_[trevo::handleSlot(handle)] = false;
    free_.insert(trevo::handleSlot(handle));
    --open_;
    return 0;
  }

  bool live(uint32_t handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    return liveLocked(handle);
  }

  uint32_t open() {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
  }

 private:
  bool liveLocked(uint32_t handle) const {
    const uint32_t slot = trevo::handleSlot(handle);
    return slot < used_.size() && used_[slot] && trevo::handleTag(handle) == tags_[slot];
  }

  std::mutex mutex_;
  std::vector<bool> used_;
  std::vector<uint16_t> tags_;
  std::set<uint32_t> free_;  // released slots below used_.size()
  uint32_t open_ = 0;
};

HandleTable& handles() {
  static auto* table = new HandleTable;
  return *table;
}

// -- traditional sessions ----------------------------------------------------------

class TraditionalSession;

// The handles one traditional session is registered under: nearly always one, so
// the first is held in place and only further ones take the heap.
class RegisteredHandles {
 public:
  void add(uint32_t handle) {
    if (!hasFirst_) {
      first_ = handle;
      hasFirst_ = true;
    } else {
      more_.push_back(handle);
    }
  }
  void remove(uint32_t handle) {
    if (hasFirst_ && first_ == handle) {
      hasFirst_ = !more_.empty();
      if (hasFirst_) {
        first_ = more_.back();
        more_.pop_back();
      }
      return;
    }
    auto it = std::find(more_.begin(), more_.end(), handle);
    if (it != more_.end()) more_.erase(it);
  }
  template <typename F>
  void forEach(F&& f) const {
    if (hasFirst_) f(first_);
    for (uint32_t h : more_) f(h);
  }

 private:
  uint32_t first_ = 0;
  bool hasFirst_ = false;
  std::vector<uint32_t> more_;
};

// Which traditional session each handle is registered with. Registrations sit by
// the handle's slot, so that one is found or dropped by an index into one array
// rather than by hashing into nodes spread over the heap (with tens of thousands
// of sessions open, each of those is a miss in every cache). A handle whose slot
// holds another handle's registration (one released without being taken out)
// goes to a map beside it.
class TraditionalRegister {
 public:
  void born(const trevo::ITraditionalSession* t) {
    std::lock_guard<std::mutex> lock(mutex_);
    live_.insert(t);
  }
  // A released object leaves the register too, so that it never points at freed
  // memory.
  void died(const trevo::ITraditionalSession* t, const RegisteredHandles& handles) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (live_.erase(t) == 0) return;
    handles.forEach([&](uint32_t handle) { forgetLocked(handle); });
  }
  Status populate(uint32_t handle, trevo::ITraditionalSession* t);
  Status unpopulate(uint32_t handle);
  uint32_t count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }

 private:
  struct Registration {
    uint32_t handle = 0;
    trevo::ITraditionalSession* session = nullptr;  // none: the place is free
  };

  // The registration of handle, or none.
  trevo::ITraditionalSession* findLocked(uint32_t handle) const {
    const uint32_t slot = trevo::handleSlot(handle);
    if (slot < bySlot_.size() && bySlot_[slot].session != nullptr && bySlot_[slot].handle == handle)
      return bySlot_[slot].session;
    auto it = others_.find(handle);
    return it == others_.end() ? nullptr : it->second;
  }
  // Takes handle's registration out; false when it had none.
  bool forgetLocked(uint32_t handle) {
    const uint32_t slot = trevo::handleSlot(handle);
    if (slot < bySlot_.size() && bySlot_[slot].session != nullptr &&
        bySlot_[slot].handle == handle) {
      bySlot_[slot] = Registration{};
    } else if (others_.erase(handle) == 0) {
      return false;
    }
    --count_;
    return true;
  }

  std::mutex mutex_;
  std::unordered_set<const trevo::ITraditionalSession*> live_;
  std::vector<Registration> bySlot_;
  std::unordered_map<uint32_t, trevo::ITraditionalSession*> others_;
  uint32_t count_ = 0;
};

TraditionalRegister& traditionals() {
  static auto* r = new TraditionalRegister;
  return *r;
}

class TraditionalSession final : public trevo::ITraditionalSession {
 public:
  explicit TraditionalSession(std::string target) : target_(std::move(target)) {
    traditionals().born(this);
  }
  void release() override {
    traditionals().died(this, handles_);
    delete this;
  }
  // The handles it is registered under; kept by the register, under its lock.
  RegisteredHandles& handles() { return handles_; }

 private:
  ~TraditionalSession() = default;
  std::string target_;
  RegisteredHandles handles_;
};

Status TraditionalRegister::populate(uint32_t handle, trevo::ITraditionalSession* t) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (t == nullptr || live_.count(t) == 0) return kSimStatusInvalidArgument;
  if (findLocked(handle) != nullptr) return kSimStatusTraditionalAlreadyRegistered;
  // Every live object is a TraditionalSession: born() is called by nothing else.
  // Its list first, so that a registration that cannot be made is taken back from
  // it and none is ever left that the object does not know of.
  RegisteredHandles& handles = static_cast<TraditionalSession*>(t)->handles();
  handles.add(handle);
  try {
    const uint32_t slot = trevo::handleSlot(handle);
    if (slot >= bySlot_.size()) bySlot_.resize(slot + 1);
    if (bySlot_[slot].session == nullptr)
      bySlot_[slot] = Registration{handle, t};
    else
      others_[handle] = t;
  } catch (...) {
    handles.remove(handle);
    throw;
  }
  ++count_;
  return 0;
}

Status TraditionalRegister::unpopulate(uint32_t handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  trevo::ITraditionalSession* t = findLocked(handle);
  if (t == nullptr) return kSimStatusTraditionalNotRegistered;
  forgetLocked(handle);
  static_cast<TraditionalSession*>(t)->handles().remove(handle);
  return 0;
}

// -- host ---------------------------------------------------------------------------

class Host final : public trevo::IHost {
 public:
  void release() override {}
  uint16_t query(uint32_t selector, CallStatus* status) override {
    return guarded(status, uint16_t{0}, [&] {
      if (selector != trevo::kHostQueryTableBlockSize) fail(kSimStatusUnknownHostQuery);
      return uint16_t{KAVREL_SIM_TABLE_BLOCK_SIZE};
    });
  }
};

thread_local uint32_t unclaimedHandle = 0;

[[noreturn]] void failUnknownResource(const char* name) {
  const std::string misspelt = misspeltSchemeSentence(name);
  if (!misspelt.empty()) failWithText(kSimStatusUnknownResource, misspelt);
  // The name comes from the caller: quote at most a line of it.
  std::string quoted(name, strnlen(name, 80));
  failWithText(kSimStatusUnknownResource,
               "\"" + quoted +
                   "\": not a simulated target's name (a letter, then up to 62 letters, digits, "
                   "'_', '-' or '.')");
}

bool hasServerPrefix(const char* resource) {
  return std::strncmp(resource, KAVREL_SIM_SERVER_PREFIX, sizeof(KAVREL_SIM_SERVER_PREFIX) - 1) ==
         0;
}

}  // namespace

trevo::ITraditionalSession* newTraditionalSession(const std::string& target) {
  return new TraditionalSession(target);
}

uint32_t claimThreadHandle() {
  const uint32_t h = unclaimedHandle;
  unclaimedHandle = 0;
  return h;
}

uint32_t claimThreadHandle(uint32_t handle) {
  if (unclaimedHandle == handle) unclaimedHandle = 0;
  return handle;
}

namespace service {

int32_t initializeHandles() {
  return 0;
}

int32_t getSessionHandle(uint32_t* handle) {
  if (handle == nullptr) return kSimStatusInvalidArgument;
  const int32_t code = handles().acquire(handle);
  if (code == 0) unclaimedHandle = *handle;
  return code;
}

int32_t releaseSessionHandle(uint32_t handle) {
  handle = trevo::issuedHandle(handle);
  if (unclaimedHandle == handle) unclaimedHandle = 0;
  return handles().release(handle);
}

int32_t initializeEnumerator() {
  return 0;
}
int32_t finalizeEnumerator() {
  return 0;
}

int32_t getHost(int32_t, trevo::IHost** host) {
  static Host* theHost = new Host;
  if (host == nullptr) return kSimStatusInvalidArgument;
  *host = theHost;
  return 0;
}

namespace {

// The recording that KAVREL_REPLAY names serves every open instead of a target,
// when it is set: true with *session set, or a failure with the sentence why.
bool servedBack(const char* resource, trevo::IFpgaSession** session) {
  static const kavrel_record::ServeHooks hooks{
      kSimStatusReplayDivergence, [](const std::string& text) { setLastErrorText(text); },
      [](const std::string& target) { return newTraditionalSession(target); }};
  std::string why;
  const std::shared_ptr<kavrel_record::ServedRecording> served =
      kavrel_record::servedFromEnvironment(hooks, &why);
  if (!why.empty()) failWithText(kSimStatusReplayDivergence, why);
  if (!served) return false;
  *session = served->nextSession(resource);
  if (*session == nullptr) failWithText(kSimStatusReplayDivergence, lastErrorText());
  return true;
}

// The object wrapped in a recording session when the environment or the
// targets configuration asks for a recording. A configuration that cannot be
// read records nothing here: the opens that read it report it.
trevo::IFpgaSession* recorded(trevo::IFpgaSession* object, const char* resource, const char* origin,
                              std::function<std::optional<uint64_t>()> virtualNow) {
  std::optional<kavrel_record::RecordingRequest> configured;
  try {
    const std::shared_ptr<const TargetsConfig> config = currentTargetsConfig();
    if (config && config->record) {
      // "{pid}" in the file's name gives every process a file of its own.
      std::string file = config->record->file;
      for (size_t at; (at = file.find("{pid}")) != std::string::npos;)
        file.replace(at, 5, std::to_string(getpid()));
      // Where size_t has 32 bits, a threshold beyond it is one no data reaches.
      const size_t digestAbove = static_cast<size_t>(
          std::min<uint64_t>(config->record->digestAbove, std::numeric_limits<size_t>::max()));
      configured = kavrel_record::RecordingRequest{file, {config->record->digest, digestAbove}};
    }
  } catch (...) {
  }
  return kavrel_record::recordedWhenAsked(
      object, resource, origin, configured ? &*configured : nullptr, std::move(virtualNow));
}

// A remote open that failed: the server's reason, when it sent one, is already
// this thread's sentence and stays it.
[[noreturn]] void failRemote(int32_t code) {
  const std::string why = lastErrorText();
  if (why.empty()) fail(code);
  failWithText(code, why);
}

}  // namespace

int32_t enumeratorSession(const char* resource, int32_t, trevo::IFpgaSession** session) {
  setLastErrorText("");
  return guardedCode([&] {
    if (resource == nullptr || session == nullptr) fail(kSimStatusInvalidArgument);
    if (servedBack(resource, session)) return;
    std::function<std::optional<uint64_t>()> virtualNow;  // a simulated target's
    if (isRemoteResource(resource)) {
      if (const int32_t code = openRemoteSession(resource, false, session)) failRemote(code);
    } else {
      // The server's form of a name is the server's to open.
      if (hasServerPrefix(resource)) fail(kStatusOpenFallbackC);
      if (!isTargetName(resource)) failUnknownResource(resource);
      requireDeclared(resource);
      Target& target = targetNamed(resource);
      *session = newTracedSession(target, SimSession::Origin::Enumerator);
      virtualNow = virtualTimeOf(target);
    }
    *session = recorded(*session, resource, "enumerator", std::move(virtualNow));
  });
}

int32_t serverSession(const char* resource, uint32_t handle, trevo::IFpgaSession** session) {
  setLastErrorText("");
  return guardedCode([&] {
    if (resource == nullptr || session == nullptr) fail(kSimStatusInvalidArgument);
    if (servedBack(resource, session)) return;
    std::function<std::optional<uint64_t>()> virtualNow;  // a simulated target's
    if (isRemoteResource(resource)) {
      if (!handles().live(handle)) fail(kSimStatusUnknownHandle);
      if (const int32_t code = openRemoteSession(resource, true, session)) failRemote(code);
    } else {
      const char* name =
          hasServerPrefix(resource) ? resource + sizeof(KAVREL_SIM_SERVER_PREFIX) - 1 : resource;
      if (!isTargetName(name)) failUnknownResource(name);
      requireDeclared(name);
      if (!handles().live(handle)) fail(kSimStatusUnknownHandle);
      Target& target = targetNamed(name);
      *session = newTracedSession(target, SimSession::Origin::Server, handle);
      virtualNow = virtualTimeOf(target);
    }
    *session = recorded(*session, resource, "server", std::move(virtualNow));
  });
}

int32_t populateTraditional(uint32_t handle, trevo::ITraditionalSession* t) {
  handle = trevo::issuedHandle(handle);
  if (!handles().live(handle)) return kSimStatusUnknownHandle;
  try {
    return traditionals().populate(handle, t);
  } catch (const std::bad_alloc&) {
    return kSimStatusOutOfMemory;
  }
}

int32_t unpopulateTraditional(uint32_t handle) {
  return traditionals().unpopulate(trevo::issuedHandle(handle));
}

}  // namespace service
}  // namespace kavrel_sim

extern "C" {

KAVREL_SIM_API int32_t kavrelsim_checkBitfile(const char* path) {
  kavrel_sim::setLastErrorText("");
  return kavrel_sim::guardedCode([&] { kavrel_sim::loadBitfile(path); });
}

KAVREL_SIM_API const char* kavrelsim_lastErrorText(void) {
  return kavrel_sim::lastErrorText();
}

KAVREL_SIM_API int32_t kavrelsim_setWaveforms(const char* target, int32_t on) {
  kavrel_sim::setLastErrorText("");
  return kavrel_sim::guardedCode([&] {
    if (target == nullptr || (on != 0 && on != 1)) kavrel_sim::fail(kSimStatusInvalidArgument);
    if (!kavrel_sim::isTargetName(target)) kavrel_sim::failUnknownResource(target);
    const std::shared_ptr<kavrel_sim::Image> image = kavrel_sim::targetNamed(target).loadedImage();
    if (!image) kavrel_sim::fail(kSimStatusNoImage);
    image->setWaveforms(on != 0);
  });
}

KAVREL_SIM_API uint32_t kavrelsim_openHandleCount(void) {
  return kavrel_sim::handles().open();
}

KAVREL_SIM_API uint32_t kavrelsim_traditionalSessionCount(void) {
  return kavrel_sim::traditionals().count();
}

}  // extern "C"
