#include "register_calls.h"

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace kavrel_bench {
namespace {

// The obvious alternative: one map from handles to session objects under one
// reader-writer lock, taken shared for every call.
class HandleMap {
 public:
  void add(KavrelSession handle, trevo::IFpgaSession* object) {
    std::unique_lock<std::shared_mutex> hold(lock_);
    sessions_[handle] = object;
  }
  KavrelStatus readU32(KavrelSession handle, uint32_t indicator, uint32_t* value);

 private:
  std::shared_mutex lock_;
  std::unordered_map<KavrelSession, trevo::IFpgaSession*> sessions_;
};

// Kept out of line, as a wrapper in a user's own library would be.
__attribute__((noinline)) KavrelStatus HandleMap::readU32(KavrelSession handle, uint32_t indicator,
                                                          uint32_t* value) {
  if (value == nullptr) return kStatusInvalidParameter;
  std::shared_lock<std::shared_mutex> hold(lock_);
  const auto found = sessions_.find(handle);
  if (found == sessions_.end()) return kStatusInvalidSession;
  oxerr::CallStatus status = oxerr::makeShortStatus();
  const uint32_t read =
      found->second->readU32(indicator & 0x7FFFFFFFu, (indicator >> 31) != 0, &status);
  if (status.code < 0) return status.code;
  *value = read;
  return status.code;
}

HandleMap handleMap;
std::unique_ptr<UseCounter[]> useCounters;

}  // namespace

void setUpRegisterCalls() {
  const Context& c = context();
  useCounters.reset(new UseCounter[c.memorySessions.size()]);
  for (const OpenSession& s : c.memorySessions) handleMap.add(s.handle, s.object);
}

std::atomic<int32_t>* useCounter(size_t session) {
  return &useCounters[session].uses;
}

KavrelStatus sharedMutexReadU32(KavrelSession handle, uint32_t indicator, uint32_t* value) {
  return handleMap.readU32(handle, indicator, value);
}

}  // namespace kavrel_bench
