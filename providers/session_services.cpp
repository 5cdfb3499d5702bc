// The services that every provider's sessions share, once per process: session
// handles, the FPGA server's register of traditional sessions, and the host.
#include <algorithm>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "errors/status_codes.h"
#include "kavrel_sim/sim_status_codes.h"
#include "providers.h"
#include "router_api.h"
#include "trevodevenum/session_handle.h"

namespace kavrel_providers {
namespace {

// The block size of the library's session table that the host reports.
constexpr uint16_t kTableBlockSize = 64;

// -- session handles -------------------------------------------------------------
// The lowest free slot is taken, and its tag moves on (1 to 4095, never 0) each
// time the slot is handed out again, so a handle kept after its release is
// refused. A handle with flag bits set is the handle issued, as the library's
// session table takes it: callers set the resource flag on handles themselves.
constexpr uint32_t kSlotCount = 65536;

class HandleTable {
 public:
  int32_t acquire(uint32_t* handle) {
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

  int32_t release(uint32_t handle) {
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
  bool isLive(const trevo::ITraditionalSession* t) {
    std::lock_guard<std::mutex> lock(mutex_);
    return live_.count(t) != 0;
  }
  int32_t populate(uint32_t handle, trevo::ITraditionalSession* t);
  int32_t unpopulate(uint32_t handle);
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

int32_t TraditionalRegister::populate(uint32_t handle, trevo::ITraditionalSession* t) {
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

int32_t TraditionalRegister::unpopulate(uint32_t handle) {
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
  uint16_t query(uint32_t selector, trevo::CallStatus* status) override {
    if (status != nullptr && status->code < 0) return 0;
    if (selector != trevo::kHostQueryTableBlockSize) {
      if (status != nullptr && oxerr::takesCode(status->code, kSimStatusUnknownHostQuery))
        status->code = kSimStatusUnknownHostQuery;
      return 0;
    }
    return kTableBlockSize;
  }
};

thread_local uint32_t unclaimedHandle = 0;

}  // namespace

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

bool handleLive(uint32_t handle) {
  return handles().live(trevo::issuedHandle(handle));
}

uint32_t openHandleCount() {
  return handles().open();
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

trevo::ITraditionalSession* newTraditionalSession(const std::string& target) {
  return new TraditionalSession(target);
}

uint32_t traditionalSessionCount() {
  return traditionals().count();
}

bool ownTraditional(trevo::ITraditionalSession* t) {
  return traditionals().isLive(t);
}

int32_t populateTraditional(uint32_t handle, trevo::ITraditionalSession* t) {
  handle = trevo::issuedHandle(handle);
  if (!handles().live(handle)) return kSimStatusUnknownHandle;
  if (t != nullptr && !ownTraditional(t)) {
    bool handled = false;
    const int32_t code = driverPopulate(handle, t, &handled);
    if (handled) return code;
  }
  try {
    return traditionals().populate(handle, t);
  } catch (const std::bad_alloc&) {
    return kSimStatusOutOfMemory;
  }
}

int32_t unpopulateTraditional(uint32_t handle) {
  const int32_t code = traditionals().unpopulate(trevo::issuedHandle(handle));
  if (code != kSimStatusTraditionalNotRegistered) return code;
  bool handled = false;
  const int32_t driverCode = driverUnpopulate(handle, &handled);
  return handled ? driverCode : code;
}

int32_t getHost(int32_t, trevo::IHost** host) {
  static Host* theHost = new Host;
  if (host == nullptr) return kSimStatusInvalidArgument;
  *host = theHost;
  return 0;
}

}  // namespace kavrel_providers
