// A recording read back: its data policy and its calls in the order they began.
// The one reader of the format that RecordingFile writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "call_codec.h"

namespace kavrel_record {

struct RecordedCall {
  uint64_t seq = 0;
  uint32_t thread = 0;
  uint64_t session = 0;
  std::string op;  // an operation's name, or "@session" for a session's first line
  Json args;
  Json out;
  Json result;  // null when the operation returns nothing
  bool hasStatus = false;
  int32_t status = 0;
  bool threw = false;
  // "@session" lines: where the object came from.
  std::string resource;
  std::string origin;
  uint64_t parent = 0;
};

struct Recording {
  DataPolicy policy;
  std::vector<RecordedCall> calls;  // by seq
};

// Reads a recording; throws std::runtime_error with a sentence naming the file
// and the line at fault.
Recording readRecording(const std::string& path);

// "readU32(offset=8, flag=false)", for sentences about a call.
std::string describeCall(const RecordedCall& call);

}  // namespace kavrel_record
