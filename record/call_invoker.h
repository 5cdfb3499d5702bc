// A recorded call made again on a session object: the arguments rebuilt from
// the recording by the codec's rules, the operation called, and what it did
// encoded as the recording would hold it, for comparison.
#pragma once

#include <cstdint>
#include <string>

#include "call_codec.h"
#include "recording.h"
#include "trevodevenum/i_fpga_session.h"

namespace kavrel_record {

struct Outcome {
  bool called = false;  // false: the call could not be rebuilt (problem says why)
  std::string problem;
  bool threw = false;
  int32_t status = 0;
  Json result;
  Json out;
  trevo::IFpgaSession* child = nullptr;  // a resource session it handed out
};

// Calls call's operation on object; versions above the object's are not called.
Outcome invokeRecorded(trevo::IFpgaSession* object, const RecordedCall& call,
                       const DataPolicy& policy);

}  // namespace kavrel_record
