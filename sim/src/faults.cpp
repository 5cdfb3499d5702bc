/*
 * Holds the rules that make chosen operations fail, time out or lose their session, and counts the
 * hits. inject() turns a name into a set of operation bits and drops those that the kind or
 * resource cannot apply to. take() matches a call against the rules in the order they were added
 * and uses up one hit. rules_ mirrors the length of the list, so calls can skip the mutex while it
 * is empty. The C functions offer each request to forwardFault first and use the local rules only
 * when it returns false.
 */
#include "faults.h"

#include <cstring>
#include <string>

#include "kavrel_sim/kavrel_sim_faults.h"
#include "router_api.h"
#include "status.h"

namespace kavrel_sim {
namespace {

const auto& kOps = trevo::kSessionOperations;
// An index into kOps also serves as the Op value and the bit number, so the table must have
// exactly kOpCount entries.
static_assert(sizeof(kOps) / sizeof(kOps[0]) == kOpCount);

constexpr uint32_t kForever = KAVREL_SIM_FAULT_FOREVER;

// The operations a name stands for: itself, or with a final '*' every operation
// that begins with the text before it.
std::bitset<kOpCount> opsNamed(const char* pattern) {
  std::bitset<kOpCount> ops;
  const size_t length = std::strlen(pattern);
  const bool prefix = length > 0 && pattern[length - 1] == '*';
  for (size_t i = 0; i < kOpCount; ++i) {
    const char* name = kOps[i].name;
    // The '*' itself is not compared: "ab*" compares two characters, and "*" alone compares none
    // and so matches every operation.
    if (prefix ? std::strncmp(name, pattern, length - 1) == 0 : std::strcmp(name, pattern) == 0)
      ops.set(i);
  }
  return ops;
}

}  // namespace

int32_t Faults::inject(Kind kind, const char* operation, int64_t resource, int32_t code,
                       uint32_t times) {
  // The code must be negative because take() returns 0 for no fault. A times of 0 would make the
  // counter wrap at the first hit.
  if (operation == nullptr || operation[0] == '\0' || code >= 0 || times == 0 ||
      resource < kAnyResource)
    return kSimStatusInvalidArgument;
  std::bitset<kOpCount> ops = opsNamed(operation);
  if (ops.none()) return kSimStatusUnknownOperation;
  for (size_t i = 0; i < kOpCount; ++i) {
    const OpInfo& info = kOps[i];
    const Op op = static_cast<Op>(i);
    // Operations without a status cannot fail; a timeout needs one to pass.
    const bool fits = kind == Kind::Fail      ? info.reports()
                      : kind == Kind::Timeout ? info.waits
                                              : op == Op::download;
    // A pattern may cover operations that do not fit; they are dropped quietly, and it is an error
    // only when none is left.
    if (!fits) ops.reset(i);
  }
  if (ops.none()) return kSimStatusUnknownOperation;
  if (resource != kAnyResource) {
    for (size_t i = 0; i < kOpCount; ++i)
      if (kOps[i].resource == Resource::None) ops.reset(i);
    if (ops.none()) return kSimStatusInvalidArgument;  // none of them takes a register or FIFO
  }
  std::lock_guard<std::mutex> lock(mutex_);
  rules_list_.push_back(Rule{kind, ops, resource, code, times});
  // The release pairs with the acquire in empty(), which reads the count without the mutex.
  rules_.fetch_add(1, std::memory_order_release);
  return 0;
}

void Faults::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  rules_list_.clear();
  rules_.store(0, std::memory_order_release);
  fired_ = 0;
}

int32_t Faults::take(Kind kind, Op op, int64_t resource) {
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t index = static_cast<size_t>(op);
  // The first match wins. With a rule for two hits followed by one for a single hit on the same
  // operation, calls one and two use the first and call three the second.
  for (auto it = rules_list_.begin(); it != rules_list_.end(); ++it) {
    Rule& r = *it;
    if (r.kind != kind || !r.ops.test(index)) continue;
    if (r.resource != kAnyResource && r.resource != resource) continue;
    // Copied out because the erase below ends the life of the rule that r refers to.
    const int32_t code = r.code;
    // A rule with kForever is not counted down. Otherwise a remaining of 1 drops to 0 and the rule
    // goes, together with its share of rules_.
    if (r.remaining != kForever && --r.remaining == 0) {
      rules_list_.erase(it);
      rules_.fetch_sub(1, std::memory_order_release);
    }
    ++fired_;
    return code;
  }
  return 0;
}

Faults& faults() {
  // Never deleted, so code that still runs while the program exits can use it.
  static auto* f = new Faults;
  return *f;
}

namespace {
thread_local const char* currentCallFault = nullptr;
}  // namespace

void noteCallFault(const char* fault) {
  // Only the pointer is kept, so the text must outlive the call, as a string literal does.
  currentCallFault = fault;
}

const char* callFault() {
  return currentCallFault;
}

}  // namespace kavrel_sim

extern "C" {

KAVREL_SIM_API int32_t kavrelsim_injectFault(const char* operation, int32_t resource, int32_t code,
                                             uint32_t times) {
  int32_t remote = 0;
  // When the request is forwarded, remote carries its result and the local rules stay untouched.
  if (kavrel_providers::forwardFault(0, operation, resource, code, times, nullptr, &remote))
    return remote;
  return kavrel_sim::faults().inject(kavrel_sim::Faults::Kind::Fail, operation, resource, code,
                                     times);
}

KAVREL_SIM_API int32_t kavrelsim_injectTimeout(const char* operation, int32_t resource,
                                               uint32_t times) {
  int32_t remote = 0;
  if (kavrel_providers::forwardFault(1, operation, resource, 0, times, nullptr, &remote))
    return remote;
  // The code is only carried: a timeout is the timed-out flag, not an error.
  return kavrel_sim::faults().inject(kavrel_sim::Faults::Kind::Timeout, operation, resource,
                                     kSimStatusInvalidArgument, times);
}

KAVREL_SIM_API int32_t kavrelsim_injectSessionLost(int32_t code) {
  int32_t remote = 0;
  if (kavrel_providers::forwardFault(2, nullptr, 0, code, 1, nullptr, &remote)) return remote;
  // LoseSession fits no operation but download, and the rule is used up by one hit. A code of 0 or
  // more is refused by inject().
  return kavrel_sim::faults().inject(kavrel_sim::Faults::Kind::LoseSession, "download",
                                     kavrel_sim::kAnyResource, code, 1);
}

KAVREL_SIM_API void kavrelsim_clearFaults(void) {
  int32_t remote = 0;
  if (kavrel_providers::forwardFault(3, nullptr, 0, 0, 0, nullptr, &remote)) return;
  kavrel_sim::faults().clear();
}

KAVREL_SIM_API uint32_t kavrelsim_faultsFired(void) {
  int32_t remote = 0;
  uint32_t fired = 0;
  // The count comes from one side only; forwarded and local hits are not added together.
  if (kavrel_providers::forwardFault(4, nullptr, 0, 0, 0, &fired, &remote)) return fired;
  return kavrel_sim::faults().fired();
}

}  // extern "C"
