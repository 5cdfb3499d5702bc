// The simulated target's own C functions, when the process has one.
//
// The tool is a client of the public C API and runs unchanged against real drivers,
// so it does not link the simulated target: it looks its functions up in the
// process, where libKavrel.so's service libraries have loaded it. Without a
// simulated target every lookup reports that there is none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavrel_cli {

// The simulated target's sentence about the calling thread's last failure, or "".
std::string simLastErrorText();

// Pauses or resumes the waveform traces of the models of the image on a
// simulated target (kavrelsim_setWaveforms); its code, or none without a
// simulated target.
std::optional<int32_t> simSetWaveforms(const std::string& target, bool on);

// The simulated target's version, or none without one.
std::optional<std::string> simVersion();

struct SimTargetRow {
  std::string name;
  std::string description;
  bool declared = false;
  bool exists = false;
  bool loaded = false;
  std::string image, bitfile, signature;
  uint32_t state = 0;
  uint32_t sessions = 0;
  std::string provider;  // who serves the name in this process; "" when not told
};

struct SimTargetList {
  std::string configPath;  // "" without a targets configuration
  std::vector<SimTargetRow> targets;
};

// A bitfile as the simulated target describes it (kavrelsim_describeBitfile): the
// JSON object, or the code and sentence with which it refuses the file, the same
// as an open would give.
struct SimDescription {
  int32_t code = 0;
  std::string json;
  std::string sentence;
};

// The description of the bitfile at path, or of a bitfile's text (origin standing
// for its path); none without a simulated target.
std::optional<SimDescription> simDescribeBitfile(const std::string& path);
std::optional<SimDescription> simDescribeBitfileText(const std::string& text,
                                                     const std::string& origin);

// The simulated target's targets of this process and its declared ones; none
// without a simulated target. Throws ExportFailure (with the sentence) when the
// targets configuration cannot be used.
std::optional<SimTargetList> simTargets();

// A target's clock (docs/virtual-time.md): the mode and the time in nanoseconds.
struct SimClock {
  bool isVirtual = false;
  uint64_t now = 0;
};

// Chooses the target's clock before its first open ("wall" or "virtual"); reads
// it; moves a virtual clock on by a duration, to a time, or until idle (with a
// limit; true when it became idle). Each throws ExportFailure with the simulated
// target's code and sentence, and UsageError without a simulated target.
void simSetClock(const std::string& target, bool isVirtual);
SimClock simClock(const std::string& target);
void simAdvanceClock(const std::string& target, uint64_t nanoseconds);
void simRunClockUntil(const std::string& target, uint64_t nanoseconds);
bool simRunClockUntilIdle(const std::string& target, uint64_t limit);

}  // namespace kavrel_cli
