/*
 * Calls the simulated target's C functions through pointers found by name at run time and turns
 * their results into C++ values. Each wrapper looks its function up on first use and keeps the
 * pointer. When the function is absent, the queries and the waveform switch return an empty value,
 * while the clock functions throw UsageError. Negative codes are failures: the describe functions
 * return them with their sentence, simSetWaveforms hands back the bare code, and the target list
 * and clocks throw ExportFailure.
 */
#include "sim_bridge.h"

#include "failure.h"
#include "kavrel_providers/sim_lookup.h"
#include "kavrel_sim/kavrel_sim.h"

namespace kavrel_cli {

// The function of that name in the process, typed as the header declares it. Only
// its type is taken from the declaration (decltype does not use the function), so
// the tool never needs the simulated target to link.
#define KAVREL_CLI_SIM_FUNCTION_(name) reinterpret_cast<decltype(&name)>(kavrelSimSymbol(#name))

std::string simLastErrorText() {
  // The static is initialised once, on the first call, and a null result is kept as well. A
  // simulated target loaded after that call is not noticed by this wrapper; the other wrappers'
  // statics behave the same way.
  static auto* const function = KAVREL_CLI_SIM_FUNCTION_(kavrelsim_lastErrorText);
  if (function == nullptr) return "";
  const char* text = function();
  return text != nullptr ? text : "";
}

std::optional<int32_t> simSetWaveforms(const std::string& target, bool on) {
  static auto* const function = KAVREL_CLI_SIM_FUNCTION_(kavrelsim_setWaveforms);
  // No value means that there was nobody to ask; a negative code means that the simulated target
  // refused. The caller words these two cases differently.
  if (function == nullptr) return std::nullopt;
  return function(target.c_str(), on ? 1 : 0);
}

std::optional<std::string> simVersion() {
  static auto* const function = KAVREL_CLI_SIM_FUNCTION_(kavrelsim_version);
  if (function == nullptr) return std::nullopt;
  return std::string(function());
}

namespace {

// context must be the SimDescription that described passes along. The length is given explicitly,
// so the text needs no terminator, and assign copies it, so the sender's buffer is not needed
// after the return.
void receiveDescription(const char* json, size_t length, void* context) {
  static_cast<SimDescription*>(context)->json.assign(json, length);
}

// Runs describe(receiver, context) and keeps its code, and on a refusal the sentence.
template <typename Describe>
SimDescription described(Describe&& describe) {
  SimDescription d;
  d.code = describe(receiveDescription, &d);
  // The sentence belongs to the calling thread's last failure, so it is fetched at once, before
  // another call can replace it. A refusal is returned, not thrown, and lets the caller show the
  // code and sentence itself.
  if (d.code < 0) d.sentence = simLastErrorText();
  return d;
}

}  // namespace

std::optional<SimDescription> simDescribeBitfile(const std::string& path) {
  static auto* const function = KAVREL_CLI_SIM_FUNCTION_(kavrelsim_describeBitfile);
  if (function == nullptr) return std::nullopt;
  // The generic parameter takes the receiver's function pointer type as it is, so the lambda need
  // not spell out the C callback type.
  return described(
      [&](auto receive, void* context) { return function(path.c_str(), receive, context); });
}

std::optional<SimDescription> simDescribeBitfileText(const std::string& text,
                                                     const std::string& origin) {
  static auto* const function = KAVREL_CLI_SIM_FUNCTION_(kavrelsim_describeBitfileText);
  if (function == nullptr) return std::nullopt;
  return described([&](auto receive, void* context) {
    // The text goes with its size and may hold any bytes, while origin goes as a C string and ends
    // at its first null character.
    return function(text.data(), text.size(), origin.c_str(), receive, context);
  });
}

std::optional<SimTargetList> simTargets() {
  static auto* const list = KAVREL_CLI_SIM_FUNCTION_(kavrelsim_listTargets);
  static auto* const configPath = KAVREL_CLI_SIM_FUNCTION_(kavrelsim_targetsConfigPath);
  // Both functions are required, because a list without its configuration path would be only half
  // an answer.
  if (list == nullptr || configPath == nullptr) return std::nullopt;
  SimTargetList result;
  const char* path = nullptr;
  // The path is asked for first, so a failure here is thrown under its own export name before any
  // target is listed. A null path on success becomes "".
  int32_t code = configPath(&path);
  if (code < 0) throw ExportFailure("kavrelsim_targetsConfigPath", code, "", simLastErrorText());
  result.configPath = path != nullptr ? path : "";
  // The lambda captures nothing, as it must to convert to a C function pointer; the vector reaches
  // it through context instead. Each row copies the texts into its own strings, so t is needed
  // only during the callback. provider is not filled in here and stays "".
  code = list(
      [](const KavrelSimTargetInfo* t, void* context) {
        SimTargetRow row;
        row.name = t->name;
        row.description = t->description;
        row.declared = t->declared != 0;
        row.exists = t->exists != 0;
        row.loaded = t->loaded != 0;
        row.image = t->image;
        row.bitfile = t->bitfile;
        row.signature = t->signature;
        row.state = t->state;
        row.sessions = t->sessions;
        static_cast<std::vector<SimTargetRow>*>(context)->push_back(std::move(row));
      },
      &result.targets);
  // Rows received before a failure are dropped with result, so a caller never sees a partial list.
  if (code < 0) throw ExportFailure("kavrelsim_listTargets", code, "", simLastErrorText());
  return result;
}

namespace {

// The clock function of that name, or a UsageError: clocks are the simulated
// target's.
#define KAVREL_CLI_CLOCK_FUNCTION_(name)                                                \
  [] {                                                                                  \
    static auto* const function = KAVREL_CLI_SIM_FUNCTION_(name);                       \
    if (function == nullptr)                                                            \
      throw UsageError("target clocks are the simulated target's, and none is loaded"); \
    return function;                                                                    \
  }()

// Only negative codes throw; zero and positive ones pass without a message. The code argument is
// evaluated before this function is entered, so the sentence read here still belongs to the call
// being checked.
void checkSim(const char* name, int32_t code) {
  if (code < 0) throw ExportFailure(name, code, "", simLastErrorText());
}

}  // namespace

void simSetClock(const std::string& target, bool isVirtual) {
  checkSim("kavrelsim_setClock", KAVREL_CLI_CLOCK_FUNCTION_(kavrelsim_setClock)(
                                     target.c_str(), isVirtual ? kSimClockVirtual : kSimClockWall));
}

// Mode and time come from two separate calls, so they are not one snapshot. If either fails, its
// exception leaves and no half-filled clock is returned.
SimClock simClock(const std::string& target) {
  SimClock clock;
  uint32_t mode = 0;
  checkSim("kavrelsim_getClock",
           KAVREL_CLI_CLOCK_FUNCTION_(kavrelsim_getClock)(target.c_str(), &mode));
  checkSim("kavrelsim_clockNow",
           KAVREL_CLI_CLOCK_FUNCTION_(kavrelsim_clockNow)(target.c_str(), &clock.now));
  clock.isVirtual = mode == kSimClockVirtual;
  return clock;
}

// The nanoseconds are a distance from the present time: a clock at 500 advanced by 200 stands at
// 700.
void simAdvanceClock(const std::string& target, uint64_t nanoseconds) {
  checkSim("kavrelsim_advanceClock",
           KAVREL_CLI_CLOCK_FUNCTION_(kavrelsim_advanceClock)(target.c_str(), nanoseconds));
}

// Here the nanoseconds are a point on the clock, not a distance: reaching 700 from 500 takes the
// argument 700.
void simRunClockUntil(const std::string& target, uint64_t nanoseconds) {
  checkSim("kavrelsim_runClockUntil",
           KAVREL_CLI_CLOCK_FUNCTION_(kavrelsim_runClockUntil)(target.c_str(), nanoseconds));
}

// False is an ordinary answer, meaning that the limit came before the target was idle; failures
// throw from checkSim. The C function reports idleness through a uint32_t, turned into a bool
// here.
bool simRunClockUntilIdle(const std::string& target, uint64_t limit) {
  uint32_t idle = 0;
  checkSim("kavrelsim_runClockUntilIdle",
           KAVREL_CLI_CLOCK_FUNCTION_(kavrelsim_runClockUntilIdle)(target.c_str(), limit, &idle));
  return idle != 0;
}

}  // namespace kavrel_cli
