/*
 * Keeps tables of clients, open sessions, per-target counts and per-target events, filled in as
 * calls pass and copied out to readers. One mutex guards all the tables, and readers return
 * values, so nothing refers into a map once the lock is released. Targets are keyed through
 * bareTargetName in writes and lookups alike, so a prefixed and a bare name meet in one entry. A
 * session must be opened before its calls count: callBegan and callEnded ignore an id that is not
 * in the table.
 */
#include "activity.h"

#include "hosted_sessions.h"

namespace kavrel_server {

void Activity::clientAttached(const std::string& client, ClientIdentity who) {
  std::lock_guard<std::mutex> lock(mutex_);
  clients_[client] = std::move(who);
}

std::vector<std::pair<uint64_t, std::string>> Activity::clientDetached(const std::string& client) {
  std::lock_guard<std::mutex> lock(mutex_);
  clients_.erase(client);
  std::vector<std::pair<uint64_t, std::string>> gone;
  // erase returns the next element, so only the branch that keeps a session steps the iterator
  // itself.
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (it->second.client != client) {
      ++it;
      continue;
    }
    gone.emplace_back(it->first, it->second.target);
    it = sessions_.erase(it);
  }
  return gone;
}

void Activity::sessionOpened(uint64_t session, const std::string& client,
                             const std::string& target) {
  std::lock_guard<std::mutex> lock(mutex_);
  Session& s = sessions_[session];
  s.client = client;
  s.target = bareTargetName(target);
  s.since = WallClock::now();
}

void Activity::sessionClosed(uint64_t session) {
  std::lock_guard<std::mutex> lock(mutex_);
  sessions_.erase(session);
}

void Activity::callBegan(uint64_t session, const char* name) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = sessions_.find(session);
  if (it == sessions_.end()) return;
  Session& s = it->second;
  ++s.inFlight;
  // Only the pointer is kept, so name must outlive the session's entry, as a literal or a static
  // string does.
  s.current = name;
  // The steady clock measures the wait, so a change of the system's time cannot distort it.
  s.currentSince = std::chrono::steady_clock::now();
}

void Activity::callEnded(uint64_t session) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = sessions_.find(session);
  if (it == sessions_.end()) return;
  Session& s = it->second;
  // With two calls in flight, the first end takes inFlight from 2 to 1 and leaves current alone;
  // the second takes it to 0 and turns current into lastCall.
  if (s.inFlight > 0 && --s.inFlight == 0) {
    s.lastCall = s.current;
    s.lastCallAt = WallClock::now();
    s.current = nullptr;
  }
}

void Activity::fifoMoved(const std::string& target, uint32_t fifo, uint64_t elements) {
  std::lock_guard<std::mutex> lock(mutex_);
  counts_[bareTargetName(target)].fifoElements[fifo] += elements;
}

// irqs is a bit mask: 5 (binary 101) raises the counts of interrupts 0 and 2.
void Activity::interruptsSeen(const std::string& target, uint32_t irqs) {
  if (irqs == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  TargetCounts& counts = counts_[bareTargetName(target)];
  for (uint32_t i = 0; i < counts.interrupts.size(); ++i)
    if (irqs & (uint32_t{1} << i)) ++counts.interrupts[i];
}

void Activity::event(const std::string& target, const std::string& kind, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::deque<TargetEvent>& kept = events_[bareTargetName(target)];
  // The sequence is shared by all targets, so one target's events may have gaps in their numbers.
  kept.push_back({++nextEvent_, WallClock::now(), kind, text});
  if (kept.size() > kEventsPerTarget) kept.pop_front();
}

ClientIdentity Activity::client(const std::string& client) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = clients_.find(client);
  return it == clients_.end() ? ClientIdentity{} : it->second;
}

std::vector<SessionCalls> Activity::sessions(const std::string& target) const {
  const std::string bare = bareTargetName(target);
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<SessionCalls> out;
  for (const auto& [id, s] : sessions_) {
    if (s.target != bare) continue;
    SessionCalls c;
    c.id = id;
    c.client = s.client;
    c.target = s.target;
    c.since = s.since;
    if (s.lastCall != nullptr) {
      c.lastCall = s.lastCall;
      c.lastCallAt = s.lastCallAt;
    }
    if (s.current != nullptr && s.inFlight > 0) {
      c.callInProgress = s.current;
      c.waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - s.currentSince);
    }
    out.push_back(std::move(c));
  }
  return out;
}

TargetCounts Activity::counts(const std::string& target) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = counts_.find(bareTargetName(target));
  return it == counts_.end() ? TargetCounts{} : it->second;
}

std::vector<TargetEvent> Activity::events(const std::string& target, uint64_t after) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<TargetEvent> out;
  auto it = events_.find(bareTargetName(target));
  if (it == events_.end()) return out;
  // A reader that passes the last sequence it saw gets only what is new; 0 gives every event still
  // kept.
  for (const TargetEvent& e : it->second)
    if (e.sequence > after) out.push_back(e);
  return out;
}

}  // namespace kavrel_server
