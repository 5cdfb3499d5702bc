#include "config.h"

#include <cstdlib>

namespace kavrel_cosim {
namespace {

// An optional integer member in [low, high].
int32_t readCount(const KavrelSimHost* host, KavrelSimPort* port, const char* key, int64_t low,
                  int64_t high, uint32_t* out, std::string* why) {
  int64_t value = 0;
  if (host->configInteger(port, key, &value) != 0) {
    const char* text = nullptr;
    if (host->configString(port, key, &text) == 0) {
      *why = std::string("config.") + key + " must be an integer";
      return kSimStatusBitfileInvalid;
    }
    return 0;  // absent: the default stands
  }
  if (value < low || value > high) {
    *why = std::string("config.") + key + " must lie in " + std::to_string(low) + ".." +
           std::to_string(high);
    return kSimStatusBitfileInvalid;
  }
  *out = static_cast<uint32_t>(value);
  return 0;
}

// A trace file named by the bitfile stays below the working folder: relative, and
// without "..", so that an image cannot make a run write elsewhere.
bool safeRelativePath(const std::string& path) {
  if (path.empty() || path[0] == '/') return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

int32_t readConfig(const KavrelSimHost* host, KavrelSimPort* port, RtlConfig* config,
                   std::string* why) {
  const char* clocking = nullptr;
  if (host->configString(port, "clocking", &clocking) == 0) {
    const std::string c = clocking;
    if (c != "lockstep" && c != "freeRunning") {
      *why = "config.clocking must be \"lockstep\" or \"freeRunning\", not \"" + c + "\"";
      return kSimStatusBitfileInvalid;
    }
    config->freeRunning = c == "freeRunning";
  }
  int32_t code = readCount(host, port, "cyclesPerTick", 1, 100000000, &config->cyclesPerTick, why);
  if (code == 0)
    code = readCount(host, port, "tickMicroseconds", 1, 1000000, &config->tickMicroseconds, why);
  if (code == 0) code = readCount(host, port, "stepCycles", 1, 1000000, &config->stepCycles, why);
  if (code == 0)
    code = readCount(host, port, "responseCycles", 1, 100000000, &config->responseCycles, why);
  if (code == 0) code = readCount(host, port, "resetCycles", 1, 1000, &config->resetCycles, why);
  if (code != 0) return code;

  const char* trace = nullptr;
  if (host->configString(port, "trace", &trace) == 0) {
    if (!safeRelativePath(trace)) {
      *why = std::string("config.trace must be a relative path without \"..\": ") + trace;
      return kSimStatusBitfileInvalid;
    }
    config->trace = trace;
  }
  // The run's own choice, any path, wins over the bitfile's.
  if (const char* env = std::getenv("KAVREL_RTL_TRACE"); env != nullptr && *env != '\0')
    config->trace = env;
  return 0;
}

}  // namespace kavrel_cosim
