// Every export of the library as a row of one table: how to call it with chosen
// arguments, which of its pointers it requires and when it tests them, and what
// it may leave in each output when it fails. The bad-input sweep, the service
// fault sweep and the exports fuzz target all walk this table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kavrel/kavrel.h"

namespace kavrel_sweeps {

// Element counts, sizes and depths passed to the exports stay within this, so
// that every buffer the service may fill is large enough.
inline constexpr size_t kMaxElements = 8;
inline constexpr uint32_t kMaxCompositeBytes = 16;
inline constexpr size_t kBufferBytes = 256;
inline constexpr size_t kMaxPointers = 4;
// Every byte of an argument buffer holds this before a call.
inline constexpr unsigned char kSentinel = 0xA5;

enum class PointerKind {
  kOut,     // an output the export or the service writes
  kText,    // a text the export reads
  kData,    // elements or a region the service reads (never written)
  kTexts,   // an array of count texts
  kValues,  // an array of count 32-bit unsigned values
  kFlags,   // an array of count 32-bit booleans
};

// What an output holds after a failed call.
enum class After {
  kUntouched,  // nothing written
  kZero,       // the value is zero (a NULL pointer, a count of 0, false)
  kMinusOne,   // every byte of the value is 0xFF
  kUnchecked,  // what the service left there
};

// When the export tests a required pointer for NULL.
enum class PointerTest {
  kBeforeTable,  // first of all, before the session table is looked at
  kAfterTable,   // after the session-table test, before the region
  kInRegion,     // inside the region, after the session was found
};

struct PointerArg {
  const char* name;
  PointerKind kind;
  bool required;
  // Bytes of the value an output holds: fixed, or elementBytes per element of
  // ExportArgs::count when bytes is 0.
  size_t bytes;
  size_t elementBytes;
  After onBadHandle;   // the handle names no open session
  After onFailure;     // the call failed after its session was found
  bool keptOnTimeout;  // -50400 leaves what the service stored (elementsRemaining)
  bool zeroedEarly;    // zeroed before the other arguments are tested (session outputs)
};

// The arguments of one call. Pointers are NULL or point at buffers of
// kBufferBytes bytes; counts stay within kMaxElements.
struct ExportArgs {
  KavrelSession session = 0;
  uint32_t target = 0;  // register or FIFO argument, resource index of OpenResource
  uint32_t value = 0;   // irqs, property, attribute, written value, name index
  size_t count = 1;     // elements, array sizes, depths, resources
  uint32_t timeout = 0;
  uint32_t elementSize = 4;  // composite element bytes
  uintptr_t pass[6] = {};    // values the private queries pass through, IRQ contexts
  void* p[kMaxPointers] = {};
};

struct ExportCase {
  const char* name;
  std::string family;  // "lifecycle", "registers", "fifo control", ...
  PointerTest pointerTest;
  bool takesSession;      // false for Open and the registry functions
  bool atLeastOneOutput;  // WaitOnIrqs: one of its two outputs may be NULL, not both
  std::vector<PointerArg> pointers;
  KavrelStatus (*call)(const ExportArgs&);

  size_t outputBytes(size_t pointer, const ExportArgs& args) const;
};

// Every export of the public header's function list, in its order.
const std::vector<ExportCase>& exportCases();
const ExportCase& exportCase(const std::string& name);

// Gives back every resource name the process holds, as often as it is held, so
// that what a case named stays with no other.
void releaseAllNames();

// Argument buffers for one call, filled with the sentinel and with valid inputs.
class ArgumentBuffers {
 public:
  // Points args.p at the buffers, except where nullMask has the pointer's bit.
  // Texts read "fake0" unless texts are given (one per text argument, in order).
  void prepare(const ExportCase& c, ExportArgs& args, uint32_t nullMask,
               const std::vector<const char*>& texts = {});

  // The outcome a failed call must leave, for checking its outputs.
  enum class Outcome {
    kEarly,      // returned before its region: only zeroedEarly outputs change
    kNoTable,    // no session table: nothing is written at all
    kBadHandle,  // the handle named no open session
    kFailed,     // failed after its session was found
  };
  // Empty when every buffer holds what it may after a call that ended so; else
  // what is wrong. Inputs are never written; bytes past an output are not either.
  std::string check(const ExportCase& c, const ExportArgs& args, KavrelStatus status,
                    Outcome outcome) const;

 private:
  alignas(16) unsigned char bytes_[kMaxPointers][kBufferBytes];
  const char* textPointers_[kMaxElements];
  std::string texts_[kMaxPointers];
};

}  // namespace kavrel_sweeps
