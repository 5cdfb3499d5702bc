/*
 * Draws a one-line text bar that overwrites itself. update() and finish() take the mutex and then
 * call draw(), which relies on it being held, measures the time since construction and leaves the
 * text to the static render(). update() drops calls that come too soon after the last one drawn,
 * while finish() draws regardless.
 */
#include "progress.h"

#include <cstdio>

namespace kavrel_cli {

ProgressBar::ProgressBar(std::ostream& out, std::string label, uint64_t total, bool enabled)
    : out_(out),
      label_(std::move(label)),
      total_(total),
      enabled_(enabled),
      start_(Clock::now()),
      lastDraw_(start_) {}

std::string ProgressBar::render(const std::string& label, uint64_t done, uint64_t total,
                                double seconds) {
  constexpr int kWidth = 30;
  // A total of zero counts as complete and avoids a division by zero. done must not exceed total,
  // or kWidth - filled goes negative; 500 of 1000 fills 15 of the 30 places.
  const double fraction = total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
  const int filled = static_cast<int>(fraction * kWidth);
  std::string bar =
      label + " [" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "]";
  char text[160];
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  char rateText[32];
  if (rate >= 1e6)
    std::snprintf(rateText, sizeof rateText, "%.1f M/s", rate / 1e6);
  else if (rate >= 1e3)
    std::snprintf(rateText, sizeof rateText, "%.1f k/s", rate / 1e3);
  else
    std::snprintf(rateText, sizeof rateText, "%.0f /s", rate);
  char etaText[32] = "ETA --:--";
  if (rate > 0 && done < total) {
    // Adding 0.5 before the cast rounds to the nearest second: 90,000 left at 1,000 a second gives
    // 90, shown as 1:30.
    const auto eta = static_cast<uint64_t>(static_cast<double>(total - done) / rate + 0.5);
    std::snprintf(etaText, sizeof etaText, "ETA %llu:%02llu",
                  static_cast<unsigned long long>(eta / 60),
                  static_cast<unsigned long long>(eta % 60));
  } else if (done >= total) {
    std::snprintf(etaText, sizeof etaText, "done");
  }
  std::snprintf(text, sizeof text, " %3d%%  %llu/%llu  %s  %s", static_cast<int>(fraction * 100),
                static_cast<unsigned long long>(done), static_cast<unsigned long long>(total),
                rateText, etaText);
  return bar + text;
}

void ProgressBar::draw(uint64_t done) {
  const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
  // '\r' returns to the line's start, ESC[K clears what a longer line left behind.
  out_ << '\r' << render(label_, done, total_, seconds) << "\x1b[K" << std::flush;
  drawn_ = true;
}

void ProgressBar::update(uint64_t done) {
  if (!enabled_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  const Clock::time_point now = Clock::now();
  // lastDraw_ starts at the construction time, so without drawn_ an update in the first 100 ms
  // would be dropped.
  if (drawn_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
  lastDraw_ = now;
  draw(done);
}

void ProgressBar::finish(uint64_t done) {
  if (!enabled_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  draw(done);
  out_ << '\n' << std::flush;
}

}  // namespace kavrel_cli
