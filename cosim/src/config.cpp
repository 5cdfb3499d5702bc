/*
 * Turns the JSON text of a bitfile's config into an RtlConfig, or refuses it with one sentence
 * that names the member at fault. Each reader returns 0 and leaves its output alone when its
 * member is absent, so the caller's defaults stand; otherwise it checks type and range before it
 * stores anything in its output or, for the clocks, before it appends the entry. readConfig()
 * checks the member names first, then reads the members in a fixed order and stops at the first
 * refusal. Rules that join two members come after both were read, and the environment's trace path
 * comes last.
 */
#include "config.h"

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace kavrel_cosim {
namespace {

using Json = nlohmann::json;

// Returns the status so that a caller can set the sentence and leave in one statement.
int32_t refuse(std::string* why, std::string sentence) {
  *why = std::move(sentence);
  return kSimStatusBitfileInvalid;
}

// "a string", "an array": what a member is, for the sentence that refuses it.
std::string kindOf(const Json& value) {
  // The library's type name is "number" for fractions and integers alike, so a fraction is told
  // apart first.
  if (value.is_number_float()) return "a fraction";
  const std::string type = value.type_name();
  if (type == "null") return "null";
  const bool vowel = type[0] == 'a' || type[0] == 'o';
  return (vowel ? "an " : "a ") + type;
}

// An optional integer member in [low, high].
int32_t readCount(const Json& config, const char* key, int64_t low, int64_t high, uint32_t* out,
                  std::string* why) {
  const auto it = config.find(key);
  if (it == config.end()) return 0;  // absent: the default stands
  const std::string member = std::string("config.") + key;
  // The parser stores 1.0 and 1e3 as floating point, so both are refused here as fractions, whole
  // though they are.
  if (!it->is_number_integer())
    return refuse(why, member + " must be an integer, not " + kindOf(*it));
  // Non-negative integers are unsigned in JSON's model, negative ones signed.
  const bool inRange = it->is_number_unsigned()
                           ? it->get<uint64_t>() <= uint64_t(high) &&
                                 (low <= 0 || it->get<uint64_t>() >= uint64_t(low))
                           : it->get<int64_t>() >= low && it->get<int64_t>() <= high;
  // Refusing here keeps the cast below from wrapping: 5000000000 would otherwise become 705032704
  // in 32 bits. The largest high that a caller passes, 4000000000, still fits in a uint32_t.
  if (!inRange)
    return refuse(why,
                  member + " must lie in " + std::to_string(low) + ".." + std::to_string(high));
  *out = static_cast<uint32_t>(it->get<int64_t>());
  return 0;
}

// An optional cycle number: a non-negative integer.
int32_t readCycle(const Json& config, const char* key, uint64_t* out, std::string* why) {
  const auto it = config.find(key);
  if (it == config.end()) return 0;
  // Unsigned is the parser's type for a non-negative integer, so the whole 64-bit range is
  // accepted. A negative number is an integer too, hence the separate word for it in the sentence.
  if (!it->is_number_unsigned())
    return refuse(why, std::string("config.") + key + " must be a cycle number (0 or more), not " +
                           (it->is_number_integer() ? std::string("negative") : kindOf(*it)));
  *out = it->get<uint64_t>();
  return 0;
}

// An optional text member.
int32_t readText(const Json& config, const char* key, const std::string** out, std::string* why) {
  // The result points into the parsed config, without a copy, and is valid only as long as that
  // lives. A pointer still null afterwards means that the member was absent.
  const auto it = config.find(key);
  if (it == config.end()) return 0;
  if (!it->is_string())
    return refuse(why, std::string("config.") + key + " must be a string, not " + kindOf(*it));
  *out = &it->get_ref<const std::string&>();
  return 0;
}

// An optional true or false member.
int32_t readFlag(const Json& config, const char* key, bool* out, std::string* why) {
  const auto it = config.find(key);
  if (it == config.end()) return 0;
  if (!it->is_boolean())
    return refuse(why, std::string("config.") + key + " must be true or false, not " + kindOf(*it));
  *out = it->get<bool>();
  return 0;
}

// An optional list of the design's clocks: each an object with "name", "hz",
// "reset" and optionally "ports", the register port "s_axil" and FIFO names whose
// handshakes the clock times.
int32_t readClocks(const Json& config, std::vector<ClockConfig>* out, std::string* why) {
  const auto it = config.find("clocks");
  if (it == config.end()) return 0;
  // An empty array is refused, so an empty list after this function returns 0 means that no clocks
  // were given; readConfig() relies on that.
  if (!it->is_array() || it->empty() || it->size() > kMostClocks)
    return refuse(
        why, "config.clocks must be an array of 1 to " + std::to_string(kMostClocks) + " clocks");
  std::vector<std::string> names, ports;
  for (size_t i = 0; i < it->size(); ++i) {
    const Json& c = (*it)[i];
    const std::string at = "config.clocks[" + std::to_string(i) + "]";
    if (!c.is_object()) return refuse(why, at + " must be an object, not " + kindOf(c));
    for (const auto& member : c.items()) {
      const std::string& key = member.key();
      if (key != "name" && key != "hz" && key != "reset" && key != "ports")
        return refuse(why, at + "." + key + " is not a member of a clock");
    }
    ClockConfig clock;
    const auto name = c.find("name"), reset = c.find("reset"), hz = c.find("hz");
    // The order of the tests matters here and below: an absent member must not be dereferenced,
    // and get() throws on a value of another type.
    if (name == c.end() || !name->is_string() || name->get<std::string>().empty())
      return refuse(why, at + ".name must be the clock port's name");
    if (reset == c.end() || !reset->is_string() || reset->get<std::string>().empty())
      return refuse(why, at + ".reset must be the name of the clock's active-low reset port");
    // Zero has to be refused, as a clock of 0 Hz has no edges and ClockDomain::next() divides by
    // twice the frequency.
    if (hz == c.end() || !hz->is_number_unsigned() || hz->get<uint64_t>() == 0 ||
        hz->get<uint64_t>() > kMostHz)
      return refuse(why, at + ".hz must be the clock's frequency, an integer in 1.." +
                             std::to_string(kMostHz));
    clock.name = name->get<std::string>();
    clock.reset = reset->get<std::string>();
    clock.hz = hz->get<uint64_t>();
    // names holds the clock and the reset ports of the earlier entries in one list. Two clocks
    // that share the reset rst_n are therefore refused, and so is a clock named like an earlier
    // entry's reset.
    for (const std::string& seen : names)
      if (seen == clock.name || seen == clock.reset)
        return refuse(why, at + ": the port " + seen + " is another clock's or reset");
    names.push_back(clock.name);
    names.push_back(clock.reset);
    if (const auto p = c.find("ports"); p != c.end()) {
      if (!p->is_array()) return refuse(why, at + ".ports must be an array of port names");
      for (const Json& port : *p) {
        if (!port.is_string())
          return refuse(why, at + ".ports must hold names, not " + kindOf(port));
        const std::string n = port.get<std::string>();
        // ports runs across the entries, so that a port's handshakes are timed by one clock. A
        // name repeated within one entry's list is refused by the same test.
        for (const std::string& seen : ports)
          if (seen == n) return refuse(why, at + ".ports: " + n + " is on another clock already");
        ports.push_back(n);
        clock.ports.push_back(n);
      }
    }
    out->push_back(std::move(clock));
  }
  return 0;
}

// A trace file named by the bitfile stays below the working folder: relative, and
// without "..", so that an image cannot make a run write elsewhere.
bool safeRelativePath(const std::string& path) {
  if (path.empty() || path[0] == '/') return false;
  size_t start = 0;
  // Compares whole segments between slashes: "runs/../x" is refused at its second one, while
  // "a..b/t" passes. start may equal the size, which gives a last, empty segment after a trailing
  // slash; past that, compare() would throw.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

// Every member that readConfig() reads has to be listed here too, or a config that uses it is
// refused as unknown.
const char* const kMembers[] = {"clocking",
                                "cyclesPerTick",
                                "tickMicroseconds",
                                "stepCycles",
                                "responseCycles",
                                "resetCycles",
                                kResponseWithAddressMember,
                                "trace",
                                "traceFrom",
                                "traceTo",
                                "frequencyHz",
                                "clocks"};

}  // namespace

// config must come in holding the defaults. Members are stored as they are read, so after a
// refusal it may be partly filled and should not be used.
int32_t readConfig(const KavrelSimHost* host, KavrelSimPort* port, RtlConfig* config,
                   std::string* why) {
  // The last argument turns exceptions off: malformed text gives a discarded value, which gets the
  // same sentence as JSON that is no object.
  const Json c = Json::parse(host->configText(port), nullptr, false);
  if (c.is_discarded() || !c.is_object()) return refuse(why, "config must be an object");
  // A member of another name is most likely a misspelt one, which would
  // otherwise leave its default in place without a word.
  for (const auto& member : c.items()) {
    bool known = false;
    for (const char* name : kMembers) known = known || member.key() == name;
    if (!known) return refuse(why, "config." + member.key() + " is not a member the adapter knows");
  }

  const std::string* clocking = nullptr;
  int32_t code = readText(c, "clocking", &clocking, why);
  if (code != 0) return code;
  if (clocking != nullptr) {
    if (*clocking != "lockstep" && *clocking != "freeRunning")
      return refuse(why, "config.clocking must be \"lockstep\" or \"freeRunning\", not \"" +
                             *clocking + "\"");
    config->freeRunning = *clocking == "freeRunning";
  }
  // Each further reader runs only while code is 0, so that the first refusal's status and sentence
  // are the ones returned.
  code = readCount(c, "cyclesPerTick", 1, 100000000, &config->cyclesPerTick, why);
  if (code == 0)
    code = readCount(c, "tickMicroseconds", 1, 1000000, &config->tickMicroseconds, why);
  if (code == 0) code = readCount(c, "stepCycles", 1, 1000000, &config->stepCycles, why);
  if (code == 0) code = readCount(c, "responseCycles", 1, 100000000, &config->responseCycles, why);
  if (code == 0) code = readCount(c, "resetCycles", 1, 1000, &config->resetCycles, why);
  if (code == 0) code = readCount(c, "frequencyHz", 1, 4000000000, &config->frequencyHz, why);
  if (code == 0) code = readFlag(c, kResponseWithAddressMember, &config->responseWithAddress, why);
  if (code != 0) return code;

  const std::string* trace = nullptr;
  code = readText(c, "trace", &trace, why);
  if (code != 0) return code;
  if (trace != nullptr) {
    if (!safeRelativePath(*trace))
      return refuse(why, "config.trace must be a relative path without \"..\": " + *trace);
    // The bitfile's path is checked even when the environment replaces it at the end, so whether a
    // bitfile is accepted does not depend on that variable.
    config->trace = *trace;
  }
  code = readClocks(c, &config->clocks, why);
  if (code != 0) return code;
  if (!config->clocks.empty()) {
    // The design's frequency, for a virtual clock, is its fastest clock's.
    if (c.contains("frequencyHz"))
      return refuse(why,
                    "config.frequencyHz and config.clocks cannot both be given: the "
                    "fastest clock's hz is the design's frequency");
    // Clocks of 50000000 and 150000000 Hz give a frequencyHz of 150000000, whatever their order.
    uint64_t fastest = 0;
    for (const ClockConfig& clock : config->clocks) fastest = std::max(fastest, clock.hz);
    config->frequencyHz = static_cast<uint32_t>(fastest);
  }
  code = readCycle(c, "traceFrom", &config->traceFrom, why);
  if (code == 0) code = readCycle(c, "traceTo", &config->traceTo, why);
  if (code != 0) return code;
  // Tested after both were read, so that a single one given is held against the other's default.
  // Equal values are refused too: 500 and 500 fail, 500 and 501 pass.
  if (config->traceTo <= config->traceFrom)
    return refuse(why, "config.traceTo must be more than config.traceFrom");
  // The run's own choice, any path, wins over the bitfile's.
  if (const char* env = std::getenv("KAVREL_RTL_TRACE"); env != nullptr && *env != '\0')
    config->trace = env;
  return 0;
}

}  // namespace kavrel_cosim
