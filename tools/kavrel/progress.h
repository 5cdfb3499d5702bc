// A progress bar with rate and time left, redrawn in place on a terminal at most
// ten times a second. When it is off it prints nothing at all, so that output
// that goes to a file or a pipe stays clean.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>

namespace kavrel_cli {

class ProgressBar {
 public:
  ProgressBar(std::ostream& out, std::string label, uint64_t total, bool enabled);
  // Safe to call from several threads.
  void update(uint64_t done);
  // Draws the last state and ends the line.
  void finish(uint64_t done);

  // "[#####.....]  50%  500/1000  1.2 k/s  ETA 0:01": what the bar shows.
  static std::string render(const std::string& label, uint64_t done, uint64_t total,
                            double seconds);

 private:
  using Clock = std::chrono::steady_clock;
  void draw(uint64_t done);

  std::ostream& out_;
  std::string label_;
  uint64_t total_;
  bool enabled_;
  Clock::time_point start_;
  Clock::time_point lastDraw_;
  std::mutex mutex_;
  bool drawn_ = false;
};

}  // namespace kavrel_cli
