/*
 * Keeps the sessions opened for clients, from the drawn client id to the last release. An id goes
 * from issue through attach to the attached set; open then builds the target's objects and add
 * enters them in the map, where find looks them up. Calls bracket their use with enter and leave,
 * and giveUp waits for these to balance. The registry's mutex guards its maps and sets, each
 * session's own mutex its closing state; giveUp runs without the registry's mutex, as it may wait.
 */
#include "hosted_sessions.h"

#include <chrono>

#include "errors/call_status.h"
#include "kavrel/kavrel.h"
#include "kavrel_sim/kavrel_sim.h"
#include "kavrel_sim/sim_status_codes.h"
#include "trevodevenum/services.h"
#include "wire.h"

namespace kavrel_server {

HostedSession::HostedSession(uint64_t id, std::string client, std::string target, uint32_t handle,
                             trevo::IFpgaSession* object, trevo::ITraditionalSession* traditional,
                             std::shared_ptr<RingGuard> rings)
    : id_(id),
      client_(std::move(client)),
      target_(std::move(target)),
      handle_(handle),
      object_(object),
      traditional_(traditional),
      version_(object->getInterfaceVersion()),
      rings_(std::move(rings)) {}

std::string bareTargetName(const std::string& target) {
  const std::string prefix = KAVREL_SIM_SERVER_PREFIX;
  return target.rfind(prefix, 0) == 0 ? target.substr(prefix.size()) : target;
}

bool HostedSession::closing() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closing_;
}

void HostedSession::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  closingBegan();
}

// If the close began before the hook came, closingBegan found nothing to call, so the hook is run
// from here instead. Both sides use mutex_, so one of them sees the other's change.
void HostedSession::whenClosing(std::function<void()> wake) {
  bool already = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wake_ = std::move(wake);
    already = closing_;
  }
  if (already) closingBegan();
}

void HostedSession::closingBegan() {
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Swapping empties wake_, so of a stop and a giveUp that arrive together one gets the hook,
    // and it runs after the lock is dropped.
    wake.swap(wake_);
  }
  if (wake) wake();
}

// The test and the count share one lock: a call is either counted before closing_ is set, and
// giveUp waits for it, or it is refused. Each true needs one leave().
bool HostedSession::enter() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closing_) return false;
  ++inFlight_;
  return true;
}

void HostedSession::leave() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (--inFlight_ == 0) idle_.notify_all();
}

// Refuses new calls first, then wakes the hook's thread, waits for the count to reach zero and
// takes the objects apart. A thread between its own enter and leave must not call this, since its
// count would keep the wait from ending.
bool HostedSession::giveUp(bool close, uint32_t attribute, int32_t* code) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (object_ == nullptr) return false;
    closing_ = true;
  }
  closingBegan();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // Waiting calls look at closing_ between slices, so this wait is short.
    idle_.wait(lock, [&] { return inFlight_ == 0; });
  }
  trevo::IFpgaSession* object = nullptr;
  {
    // Two callers can both get past the first check and wait; the one that finds object_ still set
    // here takes it, the other returns false.
    std::lock_guard<std::mutex> lock(mutex_);
    object = object_;
    object_ = nullptr;
  }
  if (object == nullptr) return false;
  // The registration goes before the traditional session it refers to, and both before the object
  // that gave it.
  if (traditional_ != nullptr) {
    TrevoSrv_unpopulate_traditionalSession(handle_);
    traditional_->release();
    traditional_ = nullptr;
  }
  oxerr::CallStatus status = oxerr::makeShortStatus();
  // A close leaves the rings as they are: the target keeps its image while other
  // sessions hold it, and once none does nobody holds a region.
  if (close)
    object->close(attribute, &status);
  else
    object->release();
  // Adopted sessions carry handle 0 and have none to return.
  if (handle_ != 0) trevosession_ReleaseSessionHandle(handle_);
  *code = status.code;
  return true;
}

namespace {

// How long a drawn id waits for its Attach, and how many may wait at once: a
// client's Attach follows its Hello at once, so only clients that never attach
// (or a flood of Hellos) meet these.
constexpr auto kIssuedLifetime = std::chrono::seconds(30);
constexpr size_t kMaxIssued = 4096;

}  // namespace

std::string HostedSessions::issue() {
  const auto now = std::chrono::steady_clock::now();
  std::string id = kavrel_wire::randomId();
  std::lock_guard<std::mutex> lock(mutex_);
  // Each draw sweeps out expired ids, so no timer is needed; the size check then drops the oldest,
  // keeping at most 4096 after the insert.
  for (auto it = issued_.begin(); it != issued_.end();)
    it = now - it->second > kIssuedLifetime ? issued_.erase(it) : std::next(it);
  if (issued_.size() >= kMaxIssued) {
    auto oldest = issued_.begin();
    for (auto it = issued_.begin(); it != issued_.end(); ++it)
      if (it->second < oldest->second) oldest = it;
    issued_.erase(oldest);
  }
  issued_[id] = now;
  return id;
}

bool HostedSessions::attach(const std::string& client, const std::function<void()>& beforeOpens) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Erasing is both check and claim: a second attach with the same id erases nothing and fails.
    // attaching_ covers the gap while beforeOpens runs unlocked; without it attached() would take
    // the id for unknown and refuse at once.
    if (issued_.erase(client) == 0) return false;
    attaching_.insert(client);
  }
  beforeOpens();
  std::lock_guard<std::mutex> lock(mutex_);
  attaching_.erase(client);
  attached_.insert(client);
  attachedChanged_.notify_all();
  return true;
}

void HostedSessions::detach(const std::string& client) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Erased before the sweep: an open still running has either entered its session already, and
    // closeClient finds it, or add sees the client gone and refuses it.
    attached_.erase(client);
  }
  closeClient(client);
}

bool HostedSessions::attached(const std::string& client) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The wait also ends early for an id that is in none of the three collections, and the last test
  // then turns that into false.
  return attachedChanged_.wait_for(lock, std::chrono::seconds(2), [&] {
    return attached_.count(client) != 0 ||
           (issued_.count(client) == 0 && attaching_.count(client) == 0);
  }) && attached_.count(client) != 0;
}

bool HostedSessions::isAttached(const std::string& client) {
  std::lock_guard<std::mutex> lock(mutex_);
  return attached_.count(client) != 0;
}

std::shared_ptr<HostedSession> HostedSessions::add(const std::string& client,
                                                   const std::string& target, uint32_t handle,
                                                   trevo::IFpgaSession* object,
                                                   trevo::ITraditionalSession* traditional) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A client that detached while its open ran has nobody to close the session.
  if (attached_.count(client) == 0) return nullptr;
  std::shared_ptr<RingGuard>& rings = rings_[bareTargetName(target)];
  if (!rings) rings = std::make_shared<RingGuard>();
  auto session = std::make_shared<HostedSession>(++nextId_, client, target, handle, object,
                                                 traditional, rings);
  sessions_[session->id()] = session;
  return session;
}

int32_t HostedSessions::open(const std::string& client, const std::string& target,
                             bool throughServer, std::shared_ptr<HostedSession>* session) {
  uint32_t handle = 0;
  int32_t code = trevosession_GetSessionHandle(&handle);
  if (code != 0) {
    if (code > 0 && handle != 0) trevosession_ReleaseSessionHandle(handle);
    return code < 0 ? code : kSimStatusNoFreeHandle;
  }
  trevo::IFpgaSession* object = nullptr;
  int32_t warning = 0;
  code = throughServer ? TrevoSrv_open_IFpgaSession(target.c_str(), handle, &object)
                       : trevodevenum_getFpgaSession(target.c_str(), 1, &object);
  // A non-negative code without an object is a failure too; a positive code with one is kept as
  // the warning that open returns.
  if (code < 0 || object == nullptr) {
    trevosession_ReleaseSessionHandle(handle);
    return code < 0 ? code : kSimStatusInternalError;
  }
  warning = code;
  trevo::ITraditionalSession* traditional = nullptr;
  if (!throughServer) {
    oxerr::CallStatus status = oxerr::makeShortStatus();
    traditional = object->getTraditionalSession(0, &status);
    // An object that reports kStatusNotSupported goes on without a traditional session; another
    // error undoes the open.
    if (status.code < 0) {
      if (traditional != nullptr) traditional->release();
      traditional = nullptr;
      if (status.code != kStatusNotSupported) {
        object->release();
        trevosession_ReleaseSessionHandle(handle);
        return status.code;
      }
    } else if (traditional != nullptr) {
      const int32_t registered = TrevoSrv_populate_traditionalSession(handle, traditional);
      if (registered < 0) {
        traditional->release();
        object->release();
        trevosession_ReleaseSessionHandle(handle);
        return registered;
      }
    }
  }
  *session = add(client, target, handle, object, traditional);
  // A refused add leaves everything with this method, so it is undone in the reverse order of
  // opening.
  if (!*session) {
    if (traditional != nullptr) {
      TrevoSrv_unpopulate_traditionalSession(handle);
      traditional->release();
    }
    object->release();
    trevosession_ReleaseSessionHandle(handle);
    return kSimStatusSessionClosed;
  }
  return warning;
}

std::shared_ptr<HostedSession> HostedSessions::adopt(const std::string& client,
                                                     const std::string& target,
                                                     trevo::IFpgaSession* object) {
  std::shared_ptr<HostedSession> session = add(client, target, 0, object, nullptr);
  if (!session) object->release();
  return session;
}

std::shared_ptr<HostedSession> HostedSessions::find(const std::string& client, uint64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = sessions_.find(id);
  if (it == sessions_.end() || it->second->client() != client) return nullptr;
  return it->second;
}

// The entry goes even when another caller's giveUp won, and erasing twice does no harm; the one
// that lost gets kStatusInvalidSession.
int32_t HostedSessions::close(const std::shared_ptr<HostedSession>& session, bool close,
                              uint32_t attribute) {
  int32_t code = 0;
  const bool mine = session->giveUp(close, attribute, &code);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sessions_.erase(session->id());
  }
  return mine ? code : kStatusInvalidSession;
}

// Returns copies of the pointers, so callers can wait on sessions without the registry's mutex,
// and the sessions outlive their map entries.
std::vector<std::shared_ptr<HostedSession>> HostedSessions::all() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::shared_ptr<HostedSession>> out;
  for (auto& [id, s] : sessions_) out.push_back(s);
  return out;
}

void HostedSessions::closeClient(const std::string& client) {
  std::vector<std::shared_ptr<HostedSession>> mine;
  for (auto& s : all())
    if (s->client() == client) mine.push_back(s);
  // Stop them all first, so that a wait in one does not hold up the others.
  for (auto& s : mine) s->stop();
  for (auto& s : mine) close(s, true, 0);
}

void HostedSessions::closeAll() {
  std::vector<std::shared_ptr<HostedSession>> every = all();
  for (auto& s : every) s->stop();
  for (auto& s : every) close(s, true, 0);
}

}  // namespace kavrel_server
