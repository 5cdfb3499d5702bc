// The clock of one simulated target: wall time (the default) or virtual time that
// moves only when the program moves it or when everything that takes part waits
// (docs/virtual-time.md).
//
// Everything on a target that measures time asks its clock: the deadlines of FIFO
// and interrupt waits, the models' timers and ticks, the trace's timestamps. On a
// wall clock the waits keep their own condition variables and the clock only
// counts time since the target was made and runs the models' timers; on a virtual
// clock every wait sleeps here instead, so that the clock knows who waits, and a
// change that may end a wait wakes them all (wake()).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace kavrel_sim {

// A time on a target's clock, in nanoseconds since the target was made.
using ClockTime = uint64_t;
inline constexpr ClockTime kClockNever = UINT64_MAX;

// Adds without passing kClockNever.
inline ClockTime clockAfter(ClockTime t, uint64_t d) {
  return d >= kClockNever - t ? kClockNever : t + d;
}

class Clock {
 public:
  enum class Mode { Wall, Virtual };
  // How a wait on a virtual clock ended: something changed (look again), or every
  // thread that takes part waits with nothing due, so the wait could never end.
  enum class Woken { Changed, Blocked };

  explicit Clock(std::string target);
  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;

  // -- the mode ---------------------------------------------------------------
  // The program's choice before the first open; after it, kSimStatusClockFixed
  // unless it names the clock the target has.
  void choose(Mode mode);
  // The first open fixes the mode: the program's choice, else the targets
  // configuration's, else KAVREL_SIM_CLOCK's, else the bitfile's, else wall.
  // configured and bitfile are empty when they name none.
  void fix(const std::string& configured, const std::string& bitfile);
  bool isVirtual() const { return virtual_.load(std::memory_order_acquire); }
  bool fixed() const { return fixed_.load(std::memory_order_acquire); }
  Mode mode() const { return isVirtual() ? Mode::Virtual : Mode::Wall; }
  const std::string& target() const { return target_; }

  // Now, in nanoseconds since the target was made.
  ClockTime now() const;

  // -- who takes part (virtual clocks only) -------------------------------------
  // The calling thread takes part from its first call into the target until it
  // leaves or ends; between its calls it counts as running, so time does not move
  // under it. A thread that visits takes part only during each call (the server's
  // threads, which serve many programs).
  void enter();
  void join();
  void leave();
  static void setThreadVisits(bool visits);
  static bool threadVisits();
  // Whether the calling thread takes part now.
  bool entered() const;

  // Sleeps the calling thread, which holds outer, until wake() or a move of time
  // ends the sleep; outer is released while it sleeps and held again on return.
  // The caller looks at its condition and its deadline again afterwards.
  template <typename Lock>
  Woken sleep(Lock& outer, ClockTime deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    Participant& me = beginWaitLocked(deadline, false);
    outer.unlock();
    const Woken woken = endWaitLocked(lock, me);
    lock.unlock();
    outer.lock();
    return woken;
  }
  // Something changed that may end a wait: every waiting thread looks again.
  void wake();

  // -- explicit moves -----------------------------------------------------------
  // The calling thread waits until the clock reads at least `until`, as a wait
  // with that deadline would (models' work due before it is done on the way).
  // Virtual clocks only.
  void runUntil(ClockTime until);
  // Runs until nothing is due and every other thread that takes part waits without
  // a deadline, or until the clock reads `limit`: true when it became idle.
  bool runUntilIdle(ClockTime limit);

  // -- models' timers -----------------------------------------------------------
  // Calls call() at time `at` (every `every` ns after that when every is not 0),
  // from the clock's thread. Calls due at one time run in the order of priority
  // (the model's place in the bitfile), then of asking. owner names the calls for
  // cancel.
  void callAt(const void* owner, uint32_t priority, ClockTime at, uint64_t every,
              std::function<void()> call);
  // Drops owner's calls, and waits for one of them that runs now.
  void cancel(const void* owner);

 private:
  struct Participant {
    bool waiting = false;
    bool blocked = false;
    bool idleRunner = false;  // in runUntilIdle
    bool idle = false;
    ClockTime deadline = kClockNever;
  };
  struct TimerKey {
    ClockTime at;
    uint32_t priority;
    uint64_t seq;
    bool operator<(const TimerKey& o) const {
      if (at != o.at) return at < o.at;
      if (priority != o.priority) return priority < o.priority;
      return seq < o.seq;
    }
  };
  struct Timer {
    const void* owner;
    uint64_t every;
    std::function<void()> call;
  };

  friend struct ThreadClocks;
  Participant& participantLocked();
  Participant& beginWaitLocked(ClockTime deadline, bool idleRunner);
  Woken endWaitLocked(std::unique_lock<std::mutex>& lock, Participant& me);
  void leaveLocked(std::thread::id id);
  bool settledLocked() const;
  void wakeLocked();
  void startThreadLocked();
  void threadLoop();
  // One move of a settled virtual clock.
  void stepLocked(std::unique_lock<std::mutex>& lock);
  // Runs the first timer, which is due: unlocks around its call.
  void fireFirstLocked(std::unique_lock<std::mutex>& lock);

  const std::string target_;
  const std::chrono::steady_clock::time_point origin_;
  std::atomic<bool> virtual_{false};
  std::atomic<bool> fixed_{false};
  bool chosen_ = false;

  mutable std::mutex mutex_;
  std::condition_variable woken_;     // the participants' sleeps
  std::condition_variable threadCv_;  // the clock's thread
  std::condition_variable callDone_;  // cancel waiting for a running call
  std::atomic<ClockTime> now_{0};     // virtual time
  std::map<std::thread::id, Participant> participants_;
  size_t waiting_ = 0;
  std::map<TimerKey, Timer> timers_;
  uint64_t timerSeq_ = 0;
  const void* running_ = nullptr;  // the owner of the call running now
  bool busy_ = false;
  std::thread thread_;
};

// One call into a target: on a virtual clock the calling thread takes part from
// here on, or only until the call ends when it visits.
class ClockCall {
 public:
  explicit ClockCall(Clock& clock) {
    if (!clock.isVirtual()) return;
    if (Clock::threadVisits() && !clock.entered()) visited_ = &clock;
    clock.enter();
  }
  ClockCall(const ClockCall&) = delete;
  ClockCall& operator=(const ClockCall&) = delete;
  ~ClockCall() {
    if (visited_) visited_->leave();
  }

 private:
  Clock* visited_ = nullptr;
};

}  // namespace kavrel_sim
