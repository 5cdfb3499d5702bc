/*
 * Keeps one target's time, read from the steady clock in wall mode or from now_ in virtual mode.
 * On a virtual clock each waiting thread registers in participants_ and sleeps on woken_. Once
 * waiting_ equals the number of participants, the clock's thread takes one step: it runs a timer's
 * call, moves now_, or reports that nothing is due. A wake ends every sleep at once, so callers
 * check their own condition again. mutex_ guards this state and is released while threads sleep
 * and around a timer's call.
 */
#include "clock.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "kavrel_sim/kavrel_sim.h"
#include "status.h"

namespace kavrel_sim {

// The clocks the thread takes part in, so that a thread that ends leaves them:
// one that ended without leaving would count as running for ever.
struct ThreadClocks {
  std::vector<Clock*> joined;
  bool visits = false;
  ~ThreadClocks() {
    // leave() erases the clock from joined, so the loop walks a copy. The pointers are plain, so a
    // clock must outlive the threads that joined it.
    const std::vector<Clock*> clocks = joined;
    for (Clock* c : clocks) c->leave();
  }
};

namespace {

thread_local ThreadClocks threadClocks;

Clock::Mode modeNamed(const std::string& name, const std::string& where) {
  if (name == "wall") return Clock::Mode::Wall;
  if (name == "virtual") return Clock::Mode::Virtual;
  failWithText(kSimStatusClockModeUnknown,
               where + ": \"" + name + "\" is no clock; it is \"wall\" or \"virtual\"");
}

}  // namespace

Clock::Clock(std::string target)
    : target_(std::move(target)), origin_(std::chrono::steady_clock::now()) {}

void Clock::choose(Mode mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Naming the mode the clock already has is accepted after the first open; only a change fails.
  if (fixed_.load() && (mode == Mode::Virtual) != virtual_.load()) {
    failWithText(kSimStatusClockFixed, "target " + target_ +
                                           ": its clock was fixed when it was first opened; "
                                           "choose the clock before the first open");
  }
  if (fixed_.load()) return;  // the clock it has
  virtual_ = mode == Mode::Virtual;
  chosen_ = true;
  if (virtual_.load()) startThreadLocked();
}

void Clock::fix(const std::string& configured, const std::string& bitfile) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fixed_.load()) return;
  // Only the source that wins is parsed, so a bad name in a lower one goes unnoticed. An empty
  // environment variable counts as unset. A bad name fails before fixed_ is set.
  if (!chosen_) {
    Mode mode = Mode::Wall;
    const char* variable = std::getenv(KAVREL_SIM_CLOCK_VARIABLE);
    if (!configured.empty())
      mode = modeNamed(configured, "the targets configuration's clock of " + target_);
    else if (variable != nullptr && variable[0] != '\0')
      mode = modeNamed(variable, KAVREL_SIM_CLOCK_VARIABLE);
    else if (!bitfile.empty())
      mode = modeNamed(bitfile, "the bitfile's clock");
    virtual_ = mode == Mode::Virtual;
  }
  fixed_ = true;
  if (virtual_.load()) startThreadLocked();
}

ClockTime Clock::now() const {
  // Takes no lock, so methods that already hold mutex_ can call now().
  if (isVirtual()) return now_.load(std::memory_order_acquire);
  return static_cast<ClockTime>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now() - origin_)
                                    .count());
}

// -- who takes part -----------------------------------------------------------------

void Clock::setThreadVisits(bool visits) {
  threadClocks.visits = visits;
}

bool Clock::threadVisits() {
  return threadClocks.visits;
}

bool Clock::entered() const {
  const auto& joined = threadClocks.joined;
  return std::find(joined.begin(), joined.end(), this) != joined.end();
}

void Clock::enter() {
  if (!isVirtual() || entered()) return;
  join();
}

void Clock::join() {
  std::lock_guard<std::mutex> lock(mutex_);
  participantLocked();
}

void Clock::leave() {
  std::lock_guard<std::mutex> lock(mutex_);
  leaveLocked(std::this_thread::get_id());
}

// Joining twice finds the same entry. Map references stay valid while other threads join or leave,
// so a sleeper can keep its reference across the wait.
Clock::Participant& Clock::participantLocked() {
  auto [it, added] = participants_.try_emplace(std::this_thread::get_id());
  if (added) threadClocks.joined.push_back(this);
  return it->second;
}

// id must be the calling thread's, because the joined list edited below is the caller's own.
void Clock::leaveLocked(std::thread::id id) {
  auto it = participants_.find(id);
  if (it == participants_.end()) return;
  // waiting_ must equal the number of entries with waiting set, or the clock would settle too
  // early or not at all.
  if (it->second.waiting) --waiting_;
  participants_.erase(it);
  auto& joined = threadClocks.joined;
  joined.erase(std::remove(joined.begin(), joined.end(), this), joined.end());
  // The one that left may have been the last one running.
  if (settledLocked()) threadCv_.notify_all();
}

bool Clock::settledLocked() const {
  // With no participants 0 == 0 would hold, so waiting_ > 0 keeps time still on an empty clock.
  // With three participants and two waiting, the third still runs and time stands.
  return isVirtual() && waiting_ > 0 && waiting_ == participants_.size() && !busy_;
}

// -- waits --------------------------------------------------------------------------

Clock::Participant& Clock::beginWaitLocked(ClockTime deadline, bool idleRunner) {
  Participant& me = participantLocked();
  me.waiting = true;
  me.blocked = false;
  me.idleRunner = idleRunner;
  me.deadline = deadline;
  ++waiting_;
  if (settledLocked()) threadCv_.notify_all();
  return me;
}

Clock::Woken Clock::endWaitLocked(std::unique_lock<std::mutex>& lock, Participant& me) {
  // The flag was set under this same mutex, so a wake that comes before the sleep begins is not
  // lost: the predicate already holds.
  woken_.wait(lock, [&] { return !me.waiting; });
  const Woken woken = me.blocked ? Woken::Blocked : Woken::Changed;
  me.blocked = false;
  me.idleRunner = false;
  return woken;
}

void Clock::wakeLocked() {
  if (waiting_ == 0) return;
  // The sleepers count as running from here, before they are actually scheduled. The clock
  // therefore cannot settle again until each has looked at its condition and waited anew.
  for (auto& [id, p] : participants_) p.waiting = false;
  waiting_ = 0;
  woken_.notify_all();
}

void Clock::wake() {
  std::lock_guard<std::mutex> lock(mutex_);
  wakeLocked();
}

void Clock::runUntil(ClockTime until) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The wait registers the thread. One that did not take part before must leave at the end, or it
  // would count as running afterwards and hold time still.
  const bool guest = !entered();
  while (now() < until) endWaitLocked(lock, beginWaitLocked(until, false));
  if (guest) leaveLocked(std::this_thread::get_id());
}

bool Clock::runUntilIdle(ClockTime limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  const bool guest = !entered();
  bool idle = false;
  while (!idle && now() < limit) {
    Participant& me = beginWaitLocked(limit, true);
    // Clearing this after registering is in time: the clock's thread needs mutex_, which is not
    // released until endWaitLocked sleeps.
    me.idle = false;
    endWaitLocked(lock, me);
    idle = me.idle;
    me.idle = false;
  }
  if (guest) leaveLocked(std::this_thread::get_id());
  return idle;
}

// -- the clock's thread ---------------------------------------------------------------

void Clock::callAt(const void* owner, uint32_t priority, ClockTime at, uint64_t every,
                   std::function<void()> call) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The growing sequence number makes each key unique, so equal times and priorities both insert
  // and run in the order of asking.
  timers_.emplace(TimerKey{at, priority, ++timerSeq_}, Timer{owner, every, std::move(call)});
  startThreadLocked();
  // On a wall clock the thread may be sleeping towards a later timer and must look at the new
  // first one.
  threadCv_.notify_all();
}

void Clock::cancel(const void* owner) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (auto it = timers_.begin(); it != timers_.end();)
    it = it->second.owner == owner ? timers_.erase(it) : std::next(it);
  // A call that cancels its own owner runs on this thread and would wait for itself for ever.
  if (thread_.get_id() == std::this_thread::get_id()) return;
  // The caller must hold no lock that the running call needs, or neither would finish.
  callDone_.wait(lock, [&] { return running_ != owner; });
}

void Clock::startThreadLocked() {
  if (!thread_.joinable()) thread_ = std::thread([this] { threadLoop(); });
}

void Clock::fireFirstLocked(std::unique_lock<std::mutex>& lock) {
  auto first = timers_.begin();
  const TimerKey key = first->first;
  Timer timer = std::move(first->second);
  timers_.erase(first);
  // A timer asked for in the past runs without turning time back.
  if (isVirtual() && key.at > now_.load()) now_ = key.at;
  // The next round is queued before the call runs, so a cancel during the call finds it. With
  // every 10, due at 100 and run at 135, next is max(110, 135) = 135: one late call instead of
  // three.
  if (timer.every != 0) {
    // A call that came late (wall time) is not made up for.
    const ClockTime next = std::max(clockAfter(key.at, timer.every), now());
    timers_.emplace(TimerKey{next, key.priority, ++timerSeq_},
                    Timer{timer.owner, timer.every, timer.call});
  }
  // busy_ keeps the clock from looking settled during the call, and running_ tells cancel whom to
  // wait for. Both are set before the unlock, which lets the call use callAt, cancel or wake
  // without deadlock.
  busy_ = true;
  running_ = timer.owner;
  lock.unlock();
  try {
    timer.call();
  } catch (...) {
    // A model's call reports nothing to anyone; what it failed stays with it.
  }
  lock.lock();
  busy_ = false;
  running_ = nullptr;
  callDone_.notify_all();
}

void Clock::stepLocked(std::unique_lock<std::mutex>& lock) {
  // Every thread that takes part waits. The next thing due is the first timer or
  // the earliest deadline of a wait; at one time timers come first, so that a wait
  // ending then sees what they did. A thread running until idle is done when
  // nothing else is due.
  ClockTime deadline = kClockNever, idleLimit = kClockNever;
  bool idleRunner = false;
  for (const auto& [id, p] : participants_) {
    // An idle runner's limit is kept apart, since it bounds the run but is not itself something
    // due.
    if (p.idleRunner) {
      idleRunner = true;
      idleLimit = std::min(idleLimit, p.deadline);
    } else {
      deadline = std::min(deadline, p.deadline);
    }
  }
  const ClockTime timer = timers_.empty() ? kClockNever : timers_.begin()->first.at;
  const ClockTime next = std::min(timer, deadline);
  if (next != kClockNever && next <= idleLimit) {
    // With a timer at 50 and a deadline at 50 the timer runs first and the waits stay asleep. With
    // the deadline at 40, now_ becomes 40 and all wake.
    if (timer <= deadline) return fireFirstLocked(lock);
    if (deadline > now_.load()) now_ = deadline;
    return wakeLocked();
  }
  if (idleRunner) {
    // With nothing due the runner is told it is idle and time stays put. With limit 100 and the
    // next thing due at 150, now_ stops at 100 and idle stays false.
    if (next == kClockNever) {
      for (auto& [id, p] : participants_)
        if (p.idleRunner) p.idle = true;
    } else if (idleLimit > now_.load()) {
      now_ = idleLimit;
    }
    return wakeLocked();
  }
  // No timer, deadline or idle runner is left, so each sleep ends as Woken::Blocked instead of
  // lasting for ever.
  for (auto& [id, p] : participants_) p.blocked = true;
  wakeLocked();
}

void Clock::threadLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (isVirtual()) {
      // After a timer's call the participants may all still be waiting; the predicate is then true
      // at once and the next step follows without a notification.
      threadCv_.wait(lock, [&] { return settledLocked(); });
      stepLocked(lock);
    } else if (timers_.empty()) {
      threadCv_.wait(lock);
    } else if (timers_.begin()->first.at <= now()) {
      fireFirstLocked(lock);
    } else {
      // An early wakeup does no harm, as the loop compares the first timer with now() again.
      threadCv_.wait_until(lock, origin_ + std::chrono::nanoseconds(timers_.begin()->first.at));
    }
  }
}

}  // namespace kavrel_sim
