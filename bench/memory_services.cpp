/*
 * Answers, within the process, the library's requests for session handles, a host and session
 * objects. Handles come from one mutex-guarded slot table, while each enumerator call makes a new
 * MemorySession and records it in lastSession, where a benchmark fetches it. A later enumerator
 * call replaces that record, so it must be fetched before the next session is made. The initialize
 * and finalize calls do nothing.
 */
#include "bench/memory_services.h"

#include <atomic>
#include <mutex>
#include <new>
#include <vector>

#include "bench/memory_session.h"
#include "trevodevenum/services.h"
#include "trevodevenum/session_handle.h"

namespace kavrel_bench {
namespace {

// Entries in one block of the library's session table.
constexpr uint16_t kTableBlockSize = 64;
constexpr uint32_t kSlots = 65536;

// Handles as the library expects them: the lowest free slot and a tag that is
// never 0 and moves on each time a slot is reused.
class Handles {
 public:
  int32_t acquire(uint32_t* handle) {
    std::lock_guard<std::mutex> lock(m_);
    for (uint32_t slot = 0; slot < kSlots; ++slot) {
      if (live_[slot]) continue;
      live_[slot] = true;
      // Tags run from 1 to kHandleTagMask: a fresh slot goes from 0 to 1, then 2, and at
      // kHandleTagMask the remainder is 0, so the tag wraps to 1.
      tags_[slot] = tags_[slot] % trevo::kHandleTagMask + 1;
      *handle = trevo::makeHandle(slot, tags_[slot]);
      return 0;
    }
    return kStatusSessionTableFull;
  }
  int32_t release(uint32_t handle) {
    std::lock_guard<std::mutex> lock(m_);
    const uint32_t slot = trevo::handleSlot(handle);
    // A handle released twice, or kept after its slot was reused, fails here and leaves the slot's
    // present owner alone.
    if (!live_[slot] || tags_[slot] != trevo::handleTag(handle)) return kStatusInvalidSession;
    live_[slot] = false;
    return 0;
  }

 private:
  std::mutex m_;
  std::vector<bool> live_ = std::vector<bool>(kSlots, false);
  std::vector<uint16_t> tags_ = std::vector<uint16_t>(kSlots, 0);
};

Handles& handles() {
  // Never deleted, so a handle released during static destruction still finds its table.
  static Handles* h = new Handles;
  return *h;
}

class MemoryHost final : public trevo::IHost {
 public:
  void release() override {}
  uint16_t query(uint32_t selector, trevo::CallStatus* s) override {
    if (selector == trevo::kHostQueryTableBlockSize) return kTableBlockSize;
    if (s->code >= 0) s->code = kStatusNotSupported;
    return 0;
  }
};

// Does not own the object: the pointer holds only until close or release deletes the session.
std::atomic<trevo::IFpgaSession*> lastSession{nullptr};

}  // namespace
}  // namespace kavrel_bench

using kavrel_bench::handles;

extern "C" {

int32_t trevosession_initialize(void) {
  return 0;
}
int32_t trevosession_GetSessionHandle(uint32_t* handle) {
  if (handle == nullptr) return kStatusInvalidParameter;
  return handles().acquire(handle);
}
int32_t trevosession_ReleaseSessionHandle(uint32_t handle) {
  return handles().release(handle);
}

int32_t trevodevenum_initialize(void) {
  return 0;
}
int32_t trevodevenum_getHost(int32_t, trevo::IHost** host) {
  static kavrel_bench::MemoryHost theHost;
  if (host == nullptr) return kStatusInvalidParameter;
  *host = &theHost;
  return 0;
}
int32_t trevodevenum_getFpgaSession(const char* resource, int32_t, trevo::IFpgaSession** session) {
  if (resource == nullptr || session == nullptr) return kStatusInvalidParameter;
  *session = new (std::nothrow) kavrel_bench::MemorySession;
  if (*session == nullptr) return kStatusOutOfMemory;
  // Pairs with the acquire load in kavrelbench_lastSession, so a thread that sees the pointer also
  // sees the constructed object.
  kavrel_bench::lastSession.store(*session, std::memory_order_release);
  return 0;
}
int32_t trevodevenum_finalize(void) {
  return 0;
}

int32_t TrevoSrv_open_IFpgaSession(const char*, uint32_t, trevo::IFpgaSession**) {
  return kStatusNotSupported;
}
int32_t TrevoSrv_populate_traditionalSession(uint32_t, trevo::ITraditionalSession*) {
  return 0;
}
int32_t TrevoSrv_unpopulate_traditionalSession(uint32_t) {
  return 0;
}

trevo::IFpgaSession* kavrelbench_lastSession(void) {
  return kavrel_bench::lastSession.load(std::memory_order_acquire);
}

int32_t kavrelbench_countedReadU32(std::atomic<int32_t>* uses, trevo::IFpgaSession* object,
                                   uint32_t offset, uint32_t* value) {
  // The acquire and release orderings keep the object's call between the two count updates.
  uses->fetch_add(1, std::memory_order_acq_rel);
  trevo::CallStatus status = oxerr::makeShortStatus();
  *value = object->readU32(offset, false, &status);
  uses->fetch_sub(1, std::memory_order_acq_rel);
  return status.code;
}

}  // extern "C"
