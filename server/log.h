// The server's log on stderr, by level. Tokens and file contents never reach it.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace kavrel_server {

// The values rise with verbosity. Log::write both compares them and uses them as indexes into its
// names array, so the two must keep the same order.
enum class LogLevel { Error = 0, Warning = 1, Info = 2, Debug = 3 };

class Log {
 public:
  explicit Log(LogLevel level) : level_(level) {}
  void write(LogLevel level, const std::string& text) const {
    // A message passes when its level is at or below the threshold: with Warning (1), Error (0)
    // prints and Info (2) returns before taking the lock.
    if (level > level_) return;
    static const char* const names[] = {"error", "warning", "info", "debug"};
    std::lock_guard<std::mutex> lock(mutex_);
    std::fprintf(stderr, "kavrel-server: %s: %s\n", names[static_cast<int>(level)], text.c_str());
  }
  void error(const std::string& t) const { write(LogLevel::Error, t); }
  void warning(const std::string& t) const { write(LogLevel::Warning, t); }
  void info(const std::string& t) const { write(LogLevel::Info, t); }
  void debug(const std::string& t) const { write(LogLevel::Debug, t); }

 private:
  LogLevel level_;
  mutable std::mutex mutex_;
};

}  // namespace kavrel_server
