// Small helpers for tests that run real threads against the session core.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace kavrel_test {

// Counts down to zero once; waiters return when it got there.
class Latch {
 public:
  explicit Latch(int count) : count_(count) {}
  void countDown() {
    std::lock_guard<std::mutex> hold(m_);
    if (--count_ <= 0) cv_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> hold(m_);
    cv_.wait(hold, [this] { return count_ <= 0; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int count_;
};

// A one-shot go signal.
class Signal {
 public:
  void fire() { latch_.countDown(); }
  void wait() { latch_.wait(); }

 private:
  Latch latch_{1};
};

// A thread that must block gets this long to run past its wait, so that a
// protocol that fails to block shows up as a wrong order. Correct code passes
// however the threads are scheduled; the pause only makes a fault likelier to show.
inline void letBlockedThreadsRun() {
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

// Order stamps shared by the threads of one test: each event takes the next number.
class Sequence {
 public:
  int next() { return ++n_; }

 private:
  std::atomic<int> n_{0};
};

// A thread whose end the test waits for. If it never ends (a protocol that
// deadlocks) the test reports that and the process ends, instead of hanging.
class Worker {
 public:
  explicit Worker(std::function<void()> body)
      : thread_([this, body = std::move(body)] {
          body();
          std::lock_guard<std::mutex> hold(m_);
          done_ = true;
          cv_.notify_all();
        }) {}
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  ~Worker() {
    if (thread_.joinable()) finish("worker");
  }

  bool done() {
    std::lock_guard<std::mutex> hold(m_);
    return done_;
  }

  // Waits for the thread's end.
  void finish(const std::string& what) {
    std::unique_lock<std::mutex> hold(m_);
    if (!cv_.wait_for(hold, std::chrono::seconds(60), [this] { return done_; })) {
      std::fprintf(stderr, "FAILED: %s never returned (deadlock?)\n", what.c_str());
      std::fflush(stderr);
      std::_Exit(1);
    }
    hold.unlock();
    thread_.join();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace kavrel_test
