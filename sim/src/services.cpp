#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "bitfile.h"
#include "kavrel/kavrel.h"
#include "remote_link.h"
#include "service_api.h"
#include "services_state.h"
#include "session.h"
#include "status.h"
#include "target.h"
#include "targets_config.h"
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

class TraditionalRegister {
 public:
  void born(trevo::ITraditionalSession* t) {
    std::lock_guard<std::mutex> lock(mutex_);
    live_[t];
  }
  // A released object leaves the register too, so that it never points at freed
  // memory.
  void died(trevo::ITraditionalSession* t) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = live_.find(t);
    if (it == live_.end()) return;
    for (uint32_t handle : it->second) byHandle_.erase(handle);
    live_.erase(it);
  }
  Status populate(uint32_t handle, trevo::ITraditionalSession* t) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = t == nullptr ? live_.end() : live_.find(t);
    if (it == live_.end()) return kSimStatusInvalidArgument;
    if (byHandle_.count(handle)) return kSimStatusTraditionalAlreadyRegistered;
    byHandle_[handle] = t;
    it->second.insert(handle);
    return 0;
  }
  Status unpopulate(uint32_t handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = byHandle_.find(handle);
    if (it == byHandle_.end()) return kSimStatusTraditionalNotRegistered;
    live_[it->second].erase(handle);
    byHandle_.erase(it);
    return 0;
  }
  uint32_t count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<uint32_t>(byHandle_.size());
  }

 private:
  std::mutex mutex_;
  // Each live object with the handles it is registered under, so that its
  // release finds them without a walk through every registration.
  std::unordered_map<trevo::ITraditionalSession*, std::set<uint32_t>> live_;
  std::unordered_map<uint32_t, trevo::ITraditionalSession*> byHandle_;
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
    traditionals().died(this);
    delete this;
  }

 private:
  ~TraditionalSession() = default;
  std::string target_;
};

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

uint64_t nextSessionId() {
  static std::atomic<uint64_t> next{0};
  return ++next;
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

int32_t enumeratorSession(const char* resource, int32_t, trevo::IFpgaSession** session) {
  setLastErrorText("");
  return guardedCode([&] {
    if (resource == nullptr || session == nullptr) fail(kSimStatusInvalidArgument);
    if (isRemoteResource(resource)) {
      if (const int32_t code = openRemoteSession(resource, false, session)) fail(code);
      return;
    }
    // The server's form of a name is the server's to open.
    if (hasServerPrefix(resource)) fail(kStatusOpenFallbackC);
    if (!isTargetName(resource)) failUnknownResource(resource);
    requireDeclared(resource);
    *session = new SimSession(targetNamed(resource), SimSession::Origin::Enumerator);
  });
}

int32_t serverSession(const char* resource, uint32_t handle, trevo::IFpgaSession** session) {
  setLastErrorText("");
  return guardedCode([&] {
    if (resource == nullptr || session == nullptr) fail(kSimStatusInvalidArgument);
    if (isRemoteResource(resource)) {
      if (!handles().live(handle)) fail(kSimStatusUnknownHandle);
      if (const int32_t code = openRemoteSession(resource, true, session)) fail(code);
      return;
    }
    const char* name =
        hasServerPrefix(resource) ? resource + sizeof(KAVREL_SIM_SERVER_PREFIX) - 1 : resource;
    if (!isTargetName(name)) failUnknownResource(name);
    requireDeclared(name);
    if (!handles().live(handle)) fail(kSimStatusUnknownHandle);
    *session = new SimSession(targetNamed(name), SimSession::Origin::Server, handle);
  });
}

int32_t populateTraditional(uint32_t handle, trevo::ITraditionalSession* t) {
  handle = trevo::issuedHandle(handle);
  if (!handles().live(handle)) return kSimStatusUnknownHandle;
  return traditionals().populate(handle, t);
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

KAVREL_SIM_API uint32_t kavrelsim_openHandleCount(void) {
  return kavrel_sim::handles().open();
}

KAVREL_SIM_API uint32_t kavrelsim_traditionalSessionCount(void) {
  return kavrel_sim::traditionals().count();
}

}  // extern "C"
