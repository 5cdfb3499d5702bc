// The sessions the server holds for its clients, opened through the same three
// service libraries a host program's libKavrel.so uses: each has its own session
// handle of the server's session-handle service, and, when the enumerator gave
// the object, its traditional session registered with the FPGA server.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "region_ledger.h"
#include "ring_guard.h"
#include "trevodevenum/i_fpga_session.h"

namespace kavrel_server {

class HostedSession {
 public:
  HostedSession(uint64_t id, std::string client, std::string target, uint32_t handle,
                trevo::IFpgaSession* object, trevo::ITraditionalSession* traditional,
                std::shared_ptr<RingGuard> rings);
  HostedSession(const HostedSession&) = delete;
  HostedSession& operator=(const HostedSession&) = delete;

  uint64_t id() const { return id_; }
  const std::string& client() const { return client_; }
  const std::string& target() const { return target_; }
  uint32_t handle() const { return handle_; }
  int32_t version() const { return version_; }
  trevo::IFpgaSession& object() { return *object_; }
  RegionLedger& writeRegions() { return writeRegions_; }
  // Shared by every session of the same target.
  RingGuard& rings() { return *rings_; }
  // Whether a close has begun: waits end within one slice once it has.
  bool closing() const;

  // From now on calls are refused and waits in the object end within one slice.
  void stop();
  // A call's use of the object; false once the session is closing.
  bool enter();
  void leave();
  // Gives the object up (close, or release) after the calls in it have left; the
  // first caller does it and gets the object's status, later callers false.
  bool giveUp(bool close, uint32_t attribute, int32_t* code);

  // Called once when the session begins to close (a stop or a give-up), to wake
  // whoever serves it from elsewhere than a gRPC call: its call slot's thread.
  // Set before the slot serves; called under no lock of the session's.
  void whenClosing(std::function<void()> wake);
  // Whether its calls come through shared memory (else gRPC), for the listing.
  bool sharedMemory() const { return sharedMemory_.load(); }
  void setSharedMemory(bool on) { sharedMemory_ = on; }

 private:
  const uint64_t id_;
  const std::string client_;
  const std::string target_;
  const uint32_t handle_;
  trevo::IFpgaSession* object_;
  trevo::ITraditionalSession* traditional_;
  const int32_t version_;
  RegionLedger writeRegions_;
  const std::shared_ptr<RingGuard> rings_;
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  int inFlight_ = 0;
  bool closing_ = false;
  std::function<void()> wake_;
  std::atomic<bool> sharedMemory_{false};
  // Calls wake_ (once) when closing_ has just been set.
  void closingBegan();
};

// A call's use of a session, given up at the end of the scope.
class SessionUse {
 public:
  explicit SessionUse(std::shared_ptr<HostedSession> s) : session_(std::move(s)) {
    if (session_ && !session_->enter()) session_.reset();
  }
  ~SessionUse() {
    if (session_) session_->leave();
  }
  SessionUse(const SessionUse&) = delete;
  SessionUse& operator=(const SessionUse&) = delete;
  explicit operator bool() const { return session_ != nullptr; }
  HostedSession* operator->() const { return session_.get(); }

 private:
  std::shared_ptr<HostedSession> session_;
};

// A target's own name, without the server's prefix: both forms name one target.
std::string bareTargetName(const std::string& target);

class HostedSessions {
 public:
  // A new client id, drawn by the server for a client's Hello. Only an id drawn
  // here attaches, once; ids that no Attach takes are forgotten after a while.
  std::string issue();
  // Its sessions go when its Attach ends. A client that has detached is refused
  // from then on: its id is forgotten, so nothing stays behind for past clients.
  // `beforeOpens` runs once the id is taken and before an open waiting for the
  // Attach may go on, so that what it records (who the client is) is there for
  // the client's first open.
  bool attach(const std::string& client, const std::function<void()>& beforeOpens);
  void detach(const std::string& client);
  // Waits a little for the client's Attach to arrive, since its open may overtake it.
  bool attached(const std::string& client);
  // Whether the client is attached now.
  bool isAttached(const std::string& client);

  // Opens a session object of target for client: 0 or a warning with *session set.
  int32_t open(const std::string& client, const std::string& target, bool throughServer,
               std::shared_ptr<HostedSession>* session);
  // A further session object of the same target (a resource session); nothing
  // (the object released) when the client has detached.
  std::shared_ptr<HostedSession> adopt(const std::string& client, const std::string& target,
                                       trevo::IFpgaSession* object);
  // The client's session of that id, or nothing.
  std::shared_ptr<HostedSession> find(const std::string& client, uint64_t id);
  // Gives the session up and forgets it: the object's status.
  int32_t close(const std::shared_ptr<HostedSession>& session, bool close, uint32_t attribute);
  // Every session, or every session of one client, given up.
  void closeAll();
  void closeClient(const std::string& client);
  // Every session held now.
  std::vector<std::shared_ptr<HostedSession>> all();

 private:
  std::shared_ptr<HostedSession> add(const std::string& client, const std::string& target,
                                     uint32_t handle, trevo::IFpgaSession* object,
                                     trevo::ITraditionalSession* traditional);

  std::mutex mutex_;
  std::condition_variable attachedChanged_;
  std::set<std::string> attached_;
  std::set<std::string> attaching_;  // taken from issued_, not attached yet
  // Drawn by Hello, not attached yet, with when they were drawn.
  std::map<std::string, std::chrono::steady_clock::time_point> issued_;
  std::map<uint64_t, std::shared_ptr<HostedSession>> sessions_;
  std::map<std::string, std::shared_ptr<RingGuard>> rings_;  // by bareTargetName
  uint64_t nextId_ = 0;
};

}  // namespace kavrel_server
