// What the server sees its clients do, kept for the web view: who each client
// says it is, each session's calls, the FIFO elements moved and the interrupts
// delivered per target, and a short log of events per target. It is the
// server's own bookkeeping, filled in as calls pass: nothing here calls into a
// target, so looking at it costs the target nothing.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kavrel_server {

using WallClock = std::chrono::system_clock;

// Who a client is: pid, user and host as the client process reports them, and
// the peer address of its connection as the transport gives it.
struct ClientIdentity {
  std::string pid;
  std::string user;
  std::string host;
  std::string peer;
};

// One session's calls, as a snapshot.
struct SessionCalls {
  uint64_t id = 0;
  std::string client;
  std::string target;
  WallClock::time_point since;
  std::string lastCall;  // "" before the first call
  WallClock::time_point lastCallAt;
  std::string callInProgress;  // "" when none is
  std::chrono::milliseconds waited{0};
};

struct TargetEvent {
  uint64_t sequence = 0;  // from 1, per server
  WallClock::time_point at;
  std::string kind;  // open, close, download, failure
  std::string text;
};

// The counts of one target since the server started.
struct TargetCounts {
  std::map<uint32_t, uint64_t> fifoElements;  // by FIFO number: elements moved
  std::array<uint64_t, 32> interrupts{};      // by interrupt number: waits that saw it asserted
};

class Activity {
 public:
  // At most this many events per target are kept, the oldest dropped first.
  static constexpr size_t kEventsPerTarget = 200;

  void clientAttached(const std::string& client, ClientIdentity who);
  // Forgets the client and every session of it: those sessions' ids and targets.
  std::vector<std::pair<uint64_t, std::string>> clientDetached(const std::string& client);
  void sessionOpened(uint64_t session, const std::string& client, const std::string& target);
  void sessionClosed(uint64_t session);
  // A call of a session begins and ends; name says what it does ("read register").
  void callBegan(uint64_t session, const char* name);
  void callEnded(uint64_t session);

  void fifoMoved(const std::string& target, uint32_t fifo, uint64_t elements);
  void interruptsSeen(const std::string& target, uint32_t irqs);
  void event(const std::string& target, const std::string& kind, const std::string& text);

  // Snapshots; targets are named without the server's prefix.
  ClientIdentity client(const std::string& client) const;
  std::vector<SessionCalls> sessions(const std::string& target) const;
  TargetCounts counts(const std::string& target) const;
  // The target's kept events whose sequence is above after, oldest first.
  std::vector<TargetEvent> events(const std::string& target, uint64_t after) const;

 private:
  struct Session {
    std::string client;
    std::string target;
    WallClock::time_point since;
    const char* lastCall = nullptr;
    WallClock::time_point lastCallAt;
    int inFlight = 0;
    const char* current = nullptr;
    std::chrono::steady_clock::time_point currentSince;
  };

  mutable std::mutex mutex_;
  std::map<std::string, ClientIdentity> clients_;
  std::map<uint64_t, Session> sessions_;
  std::map<std::string, TargetCounts> counts_;
  std::map<std::string, std::deque<TargetEvent>> events_;
  uint64_t nextEvent_ = 0;
};

}  // namespace kavrel_server
