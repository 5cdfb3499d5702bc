/*
 * Describes the KavrelDll functions as rows of a table and checks what a call did to the memory
 * behind its pointers. A test takes a row, lets prepare fill the buffers and set the pointers in
 * ExportArgs, makes the call through the row's lambda, and hands the status and the kind of
 * outcome to check. The pointers are found by position, so a row's pointer list and the indexes in
 * its lambda must agree. check relies on the sentinel bytes that prepare leaves, so prepare has to
 * run again before each checked call.
 */
#include "stress/export_table.h"

#include <cstring>
#include <sstream>
#include <stdexcept>

namespace kavrel_stress {
namespace {

using K = PointerKind;
using A = After;

// The sizes and After rules of an input are placeholders: check compares an input with what
// prepare wrote and moves on before it reads them. A text that is not required, such as the
// signature of KavrelDll_Open, may be NULL.
PointerArg text(const char* name, bool required = true) {
  return {name, K::kText, required, 0, 0, A::kUntouched, A::kUntouched, false, false};
}
// prepare writes nothing special for this kind, so the function receives a buffer full of sentinel
// bytes as its data.
PointerArg data(const char* name) {
  return {name, K::kData, true, 0, 0, A::kUntouched, A::kUntouched, false, false};
}
// The kind decides what prepare puts in the buffer: kTexts gives pointers to names, kValues 32-bit
// numbers and kFlags alternating 0 and 1.
PointerArg array(const char* name, PointerKind kind) {
  return {name, kind, true, 0, 0, A::kUntouched, A::kUntouched, false, false};
}
// An output of fixed size.
PointerArg out(const char* name, size_t bytes, bool required, After onBadHandle, After onFailure) {
  // A nonzero bytes makes outputBytes ignore the count and the element size of the call.
  return {name, K::kOut, required, bytes, 0, onBadHandle, onFailure, false, false};
}
// An output of count elements (elementBytes 0: of the composite element size).
PointerArg outElements(const char* name, size_t elementBytes, bool required, After onBadHandle,
                       After onFailure) {
  // bytes stays 0, which tells outputBytes to multiply: an elementBytes of 4 and a count of 3 make
  // 12 bytes that the function may write.
  return {name, K::kOut, required, 0, elementBytes, onBadHandle, onFailure, false, false};
}
// Optional, and zero after a bad handle or a failure. A timeout is the exception: the value is
// then kept for the caller, so check accepts whatever it holds.
PointerArg remaining() {
  return {"elementsRemaining", K::kOut, false, sizeof(size_t), 0, A::kZero, A::kZero, true, false};
}
// Zero after a failure, even one that comes early, where the other outputs must still be
// untouched. A caller therefore never finds an old handle in it after such a failure.
PointerArg sessionOut() {
  return {"session", K::kOut, true, sizeof(KavrelSession), 0, A::kZero, A::kZero, false, true};
}

// The outputs of every acquire: the region and the number acquired, zeroed on a
// bad handle and on any failure, and what remains.
std::vector<PointerArg> acquireOutputs() {
  // The acquire lambdas read these by position: 0 is the region, 1 the number acquired, 2 what
  // remains. The region output is one pointer, so its size does not grow with the count of
  // elements asked for.
  return {out("elements", sizeof(void*), true, A::kZero, A::kZero),
          out("elementsAcquired", sizeof(size_t), true, A::kZero, A::kZero), remaining()};
}

// The cast is unchecked, so T must fit the parameter at position i in the row's pointer list. A
// NULL set by prepare stays NULL and reaches the function as such.
template <typename T>
T* as(const ExportArgs& a, size_t i) {
  return static_cast<T*>(a.p[i]);
}

// Turns a number into a pointer argument without reading through it. It serves parameters whose
// value is handed on as it is and for which no buffer exists.
void* passed(uintptr_t v) {
  return reinterpret_cast<void*>(v);
}

// Each row gives the name, the group, the place of the pointer test, two flags, the pointer list
// and the call. The first flag is true in exactly those rows whose lambda passes a.session. A new
// row must keep to this order, since the fields are filled by position.
std::vector<ExportCase> buildCases() {
  std::vector<ExportCase> cases;
  // Used by all rows except three near the end: KavrelDll_AddResources and
  // KavrelDll_GetSessionIndexes use kInRegion, and KavrelDll_OpenResource uses kAfterTable.
  const PointerTest before = PointerTest::kBeforeTable;

  // ---- Session lifecycle
  cases.push_back({"KavrelDll_Open",
                   "lifecycle",
                   before,
                   false,
                   false,
                   {text("bitfile"), text("signature", false), text("resource"), sessionOut()},
                   [](const ExportArgs& a) {
                     // The attribute sits between the pointers in the call but has no place in the
                     // list, so the session output is index 3 and not 4. ExportArgs has one set of
                     // numbers for all rows, and value is the attribute here.
                     return KavrelDll_Open(as<const char>(a, 0), as<const char>(a, 1),
                                           as<const char>(a, 2), a.value, as<KavrelSession>(a, 3));
                   }});
  cases.push_back(
      {"KavrelDll_Close", "lifecycle", before, true, false, {}, [](const ExportArgs& a) {
         // With an empty pointer list, prepare leaves all pointers NULL and check has nothing to
         // inspect, so only the status can tell whether such a call went well.
         return KavrelDll_Close(a.session, a.value);
       }});
  cases.push_back(
      {"KavrelDll_Download", "lifecycle", before, true, false, {}, [](const ExportArgs& a) {
         return KavrelDll_Download(a.session);
       }});
  cases.push_back({"KavrelDll_Run", "lifecycle", before, true, false, {}, [](const ExportArgs& a) {
                     return KavrelDll_Run(a.session, a.value);
                   }});
  cases.push_back(
      {"KavrelDll_Abort", "lifecycle", before, true, false, {}, [](const ExportArgs& a) {
         return KavrelDll_Abort(a.session);
       }});
  cases.push_back(
      {"KavrelDll_Reset", "lifecycle", before, true, false, {}, [](const ExportArgs& a) {
         return KavrelDll_Reset(a.session);
       }});
  cases.push_back({"KavrelDll_GetFpgaViState",
                   "lifecycle",
                   before,
                   true,
                   false,
                   {out("state", sizeof(uint32_t), true, A::kUntouched, A::kUntouched)},
                   [](const ExportArgs& a) {
                     // The state has no zeroing rule: after a failure the caller's variable must
                     // still hold what it held before.
                     return KavrelDll_GetFpgaViState(a.session, as<uint32_t>(a, 0));
                   }});

  // ---- Registers
#define KAVREL_STRESS_REGISTER_CASES_(Name, CType)                                                 \
  cases.push_back({"KavrelDll_Read" #Name,                                                         \
                   "registers",                                                                    \
                   before,                                                                         \
                   true,                                                                           \
                   false,                                                                          \
                   {out("value", sizeof(CType), true, A::kUntouched, A::kUntouched)},              \
                   [](const ExportArgs& a) {                                                       \
                     return KavrelDll_Read##Name(a.session, a.target, as<CType>(a, 0));            \
                   }});                                                                            \
  cases.push_back(                                                                                 \
      {"KavrelDll_Write" #Name, "registers", before, true, false, {}, [](const ExportArgs& a) {    \
         return KavrelDll_Write##Name(a.session, a.target, static_cast<CType>(a.value));           \
       }});                                                                                        \
  cases.push_back({"KavrelDll_ReadArray" #Name,                                                    \
                   "registers",                                                                    \
                   before,                                                                         \
                   true,                                                                           \
                   false,                                                                          \
                   {outElements("array", sizeof(CType), true, A::kUntouched, A::kUnchecked)},      \
                   [](const ExportArgs& a) {                                                       \
                     return KavrelDll_ReadArray##Name(a.session, a.target, as<CType>(a, 0),        \
                                                      a.count);                                    \
                   }});                                                                            \
  cases.push_back({"KavrelDll_WriteArray" #Name,                                                   \
                   "registers",                                                                    \
                   before,                                                                         \
                   true,                                                                           \
                   false,                                                                          \
                   {data("array")},                                                                \
                   [](const ExportArgs& a) {                                                       \
                     return KavrelDll_WriteArray##Name(a.session, a.target, as<const CType>(a, 0), \
                                                       a.count);                                   \
                   }});
  // Adds four rows for each element type: read, write, read array and write array. The type's name
  // is pasted into both the string and the call, so U32 yields "KavrelDll_ReadU32" and
  // "KavrelDll_ReadArrayU32". A failed array read may leave part of its elements written, so their
  // contents are unchecked then, but bytes past the count must still be untouched.
  KAVREL_FOR_EACH_ELEMENT_TYPE(KAVREL_STRESS_REGISTER_CASES_)
#undef KAVREL_STRESS_REGISTER_CASES_

  // ---- Interrupts
  cases.push_back({"KavrelDll_ReserveIrqContext",
                   "interrupts",
                   before,
                   true,
                   false,
                   {out("context", sizeof(void*), false, A::kUntouched, A::kUntouched)},
                   [](const ExportArgs& a) {
                     // The context is itself a pointer, so the output is the size of one pointer.
                     // It is marked as not required, and stays untouched when the call fails.
                     return KavrelDll_ReserveIrqContext(a.session, as<KavrelIrqContext>(a, 0));
                   }});
  cases.push_back({"KavrelDll_UnreserveIrqContext",
                   "interrupts",
                   before,
                   true,
                   false,
                   {},
                   [](const ExportArgs& a) {
                     // The context goes in by value from pass[0] and not through a buffer, so the
                     // NULL mask of prepare has no effect on it.
                     return KavrelDll_UnreserveIrqContext(a.session, passed(a.pass[0]));
                   }});
  cases.push_back({"KavrelDll_WaitOnIrqs",
                   "interrupts",
                   before,
                   true,
                   true,
                   {out("irqsAsserted", sizeof(uint32_t), false, A::kZero, A::kZero),
                    out("timedOut", sizeof(KavrelBool), false, A::kZero, A::kZero)},
                   [](const ExportArgs& a) {
                     // This is the only row whose second flag is true. Both outputs are optional
                     // and are zeroed on a bad handle and on failure, so a caller cannot mistake
                     // old contents for asserted interrupts.
                     return KavrelDll_WaitOnIrqs(a.session, passed(a.pass[0]), a.value, a.timeout,
                                                 as<uint32_t>(a, 0), as<KavrelBool>(a, 1));
                   }});
  cases.push_back(
      {"KavrelDll_AcknowledgeIrqs", "interrupts", before, true, false, {}, [](const ExportArgs& a) {
         return KavrelDll_AcknowledgeIrqs(a.session, a.value);
       }});

  // ---- FIFO configuration and control
  cases.push_back(
      {"KavrelDll_ConfigureFifo", "fifo control", before, true, false, {}, [](const ExportArgs& a) {
         // count is the requested depth here and not the length of a buffer.
         return KavrelDll_ConfigureFifo(a.session, a.target, a.count);
       }});
  cases.push_back({"KavrelDll_ConfigureFifo2",
                   "fifo control",
                   before,
                   true,
                   false,
                   {out("actualDepth", sizeof(size_t), false, A::kZero, A::kZero)},
                   [](const ExportArgs& a) {
                     // count is again the requested depth, while the output is a single size_t, so
                     // its checked size stays the same for any depth.
                     return KavrelDll_ConfigureFifo2(a.session, a.target, a.count,
                                                     as<size_t>(a, 0));
                   }});
  cases.push_back(
      {"KavrelDll_StartFifo", "fifo control", before, true, false, {}, [](const ExportArgs& a) {
         return KavrelDll_StartFifo(a.session, a.target);
       }});
  cases.push_back(
      {"KavrelDll_StopFifo", "fifo control", before, true, false, {}, [](const ExportArgs& a) {
         return KavrelDll_StopFifo(a.session, a.target);
       }});
  cases.push_back(
      {"KavrelDll_CommitFifoConfiguration",
       "fifo control",
       before,
       true,
       false,
       {},
       [](const ExportArgs& a) { return KavrelDll_CommitFifoConfiguration(a.session, a.target); }});
// Makes a get row and a set row for one property type. Both use value for the property argument,
// so the set row takes the new value from pass[0]. The C-style cast there works for integer and
// pointer types alike, where static_cast could not turn an integer into a pointer.
#define KAVREL_STRESS_PROPERTY_CASES_(Suffix, CType, code)                                  \
  cases.push_back({"KavrelDll_GetFifoProperty" #Suffix,                                     \
                   "fifo control",                                                          \
                   before,                                                                  \
                   true,                                                                    \
                   false,                                                                   \
                   {out("value", sizeof(CType), true, A::kUntouched, A::kUntouched)},       \
                   [](const ExportArgs& a) {                                                \
                     return KavrelDll_GetFifoProperty##Suffix(a.session, a.target, a.value, \
                                                              as<CType>(a, 0));             \
                   }});                                                                     \
  cases.push_back({"KavrelDll_SetFifoProperty" #Suffix,                                     \
                   "fifo control",                                                          \
                   before,                                                                  \
                   true,                                                                    \
                   false,                                                                   \
                   {},                                                                      \
                   [](const ExportArgs& a) {                                                \
                     return KavrelDll_SetFifoProperty##Suffix(a.session, a.target, a.value, \
                                                              (CType)(a.pass[0]));          \
                   }});
  KAVREL_FOR_EACH_FIFO_PROPERTY_TYPE(KAVREL_STRESS_PROPERTY_CASES_)
#undef KAVREL_STRESS_PROPERTY_CASES_

  // ---- FIFO data
  // The acquires of one direction, of an element type and Composite.
#define KAVREL_STRESS_ACQUIRE_CASE_(Direction, Name, CType)                                        \
  cases.push_back({"KavrelDll_AcquireFifo" #Direction "Elements" #Name, "fifo data", before, true, \
                   false, acquireOutputs(), [](const ExportArgs& a) {                              \
                     return KavrelDll_AcquireFifo##Direction##Elements##Name(                      \
                         a.session, a.target, as<CType*>(a, 0), a.count, a.timeout,                \
                         as<size_t>(a, 1), as<size_t>(a, 2));                                      \
                   }});
#define KAVREL_STRESS_ACQUIRE_COMPOSITE_CASE_(Direction)                                          \
  cases.push_back({"KavrelDll_AcquireFifo" #Direction "ElementsComposite", "fifo data", before,   \
                   true, false, acquireOutputs(), [](const ExportArgs& a) {                       \
                     return KavrelDll_AcquireFifo##Direction##ElementsComposite(                  \
                         a.session, a.target, as<void*>(a, 0), a.elementSize, static_cast<uint32_t>(a.count), a.timeout, \
                         as<size_t>(a, 1), as<size_t>(a, 2));                                     \
                   }});
#define KAVREL_STRESS_FIFO_CASES_(Name, CType)                                                     \
  cases.push_back(                                                                                 \
      {"KavrelDll_ReadFifo" #Name,                                                                 \
       "fifo data",                                                                                \
       before,                                                                                     \
       true,                                                                                       \
       false,                                                                                      \
       {outElements("data", sizeof(CType), true, A::kUntouched, A::kUnchecked), remaining()},      \
       [](const ExportArgs& a) {                                                                   \
         return KavrelDll_ReadFifo##Name(a.session, a.target, as<CType>(a, 0), a.count, a.timeout, \
                                         as<size_t>(a, 1));                                        \
       }});                                                                                        \
  cases.push_back({"KavrelDll_WriteFifo" #Name,                                                    \
                   "fifo data",                                                                    \
                   before,                                                                         \
                   true,                                                                           \
                   false,                                                                          \
                   {data("data"), remaining()},                                                    \
                   [](const ExportArgs& a) {                                                       \
                     return KavrelDll_WriteFifo##Name(a.session, a.target, as<const CType>(a, 0),  \
                                                      a.count, a.timeout, as<size_t>(a, 1));       \
                   }});                                                                            \
  KAVREL_STRESS_ACQUIRE_CASE_(Read, Name, CType)                                                   \
  KAVREL_STRESS_ACQUIRE_CASE_(Write, Name, CType)
  KAVREL_FOR_EACH_ELEMENT_TYPE(KAVREL_STRESS_FIFO_CASES_)
#undef KAVREL_STRESS_FIFO_CASES_
  cases.push_back({"KavrelDll_ReadFifoComposite",
                   "fifo data",
                   before,
                   true,
                   false,
                   {outElements("data", 0, true, A::kUntouched, A::kUnchecked), remaining()},
                   [](const ExportArgs& a) {
                     // The list gives an element size of 0, so outputBytes takes elementSize from
                     // the arguments: 5 elements of 12 bytes make 60. The count is narrowed to 32
                     // bits for the call but not in outputBytes, so it has to fit in 32 bits for
                     // the two to agree.
                     return KavrelDll_ReadFifoComposite(a.session, a.target, a.p[0], a.elementSize,
                                                        static_cast<uint32_t>(a.count), a.timeout,
                                                        as<size_t>(a, 1));
                   }});
  cases.push_back({"KavrelDll_WriteFifoComposite",
                   "fifo data",
                   before,
                   true,
                   false,
                   {data("data"), remaining()},
                   [](const ExportArgs& a) {
                     // The data is an input here, so check demands that the buffer still holds its
                     // sentinel bytes after the call. What remains is index 1, as in the read.
                     return KavrelDll_WriteFifoComposite(a.session, a.target, a.p[0], a.elementSize,
                                                         static_cast<uint32_t>(a.count), a.timeout,
                                                         as<size_t>(a, 1));
                   }});
  // The composite acquires need their own macro because they take an element size and a region
  // pointer of type void*. Their outputs are the same three as those of the typed acquires.
  KAVREL_STRESS_ACQUIRE_COMPOSITE_CASE_(Read)
  KAVREL_STRESS_ACQUIRE_COMPOSITE_CASE_(Write)
#undef KAVREL_STRESS_ACQUIRE_COMPOSITE_CASE_
#undef KAVREL_STRESS_ACQUIRE_CASE_
  cases.push_back({"KavrelDll_ReleaseFifoElements",
                   "fifo data",
                   before,
                   true,
                   false,
                   {},
                   [](const ExportArgs& a) {
                     // Takes only the number of elements to give back; the region pointer from the
                     // acquire is not passed again.
                     return KavrelDll_ReleaseFifoElements(a.session, a.target, a.count);
                   }});

  // ---- Bitfile and private queries
  cases.push_back({"KavrelDll_GetPeerToPeerFifoEndpoint",
                   "bitfile",
                   before,
                   true,
                   false,
                   {out("endpoint", sizeof(uint32_t), true, A::kZero, A::kZero)},
                   [](const ExportArgs& a) {
                     // The endpoint is zeroed on failure, unlike the value of a register read,
                     // which is left untouched.
                     return KavrelDll_GetPeerToPeerFifoEndpoint(a.session, a.target,
                                                                as<uint32_t>(a, 0));
                   }});
  cases.push_back({"KavrelDll_GetBitfileContents",
                   "bitfile",
                   before,
                   true,
                   false,
                   {out("contents", sizeof(const char*), true, A::kZero, A::kZero)},
                   [](const ExportArgs& a) {
                     // The output is a pointer to the contents, so sizeof(const char*) bytes are
                     // checked and not the text it points at.
                     return KavrelDll_GetBitfileContents(a.session, as<const char*>(a, 0));
                   }});
  // The meaning of first is the driver's; the library leaves it alone on failure.
  cases.push_back({"KavrelDll_GetBitfileWithoutBitstream",
                   "bitfile",
                   before,
                   true,
                   false,
                   {out("first", sizeof(void*), true, A::kUntouched, A::kUntouched),
                    out("second", sizeof(uint32_t), true, A::kZero, A::kZero)},
                   [](const ExportArgs& a) {
                     // The two outputs follow different rules: after a failure first must be
                     // untouched while second must be zero. first is passed as a plain void*, and
                     // the table allows the function one pointer's worth of bytes there.
                     return KavrelDll_GetBitfileWithoutBitstream(a.session, a.p[0],
                                                                 as<uint32_t>(a, 1));
                   }});
  cases.push_back({"KavrelDll_GetBitfileSignature",
                   "bitfile",
                   before,
                   true,
                   false,
                   {out("first", sizeof(void*), true, A::kUntouched, A::kUntouched),
                    out("second", sizeof(void*), true, A::kUntouched, A::kUntouched)},
                   [](const ExportArgs& a) {
                     // Neither output is zeroed on failure, in contrast to second of the row
                     // above.
                     return KavrelDll_GetBitfileSignature(a.session, a.p[0], a.p[1]);
                   }});
  cases.push_back({"KavrelDll_FindRegisterPrivate",
                   "bitfile",
                   before,
                   true,
                   false,
                   {},
                   [](const ExportArgs& a) {
                     // The three arguments are opaque numbers handed straight on. None of them is
                     // listed as a pointer, so check does not look at memory behind them.
                     return KavrelDll_FindRegisterPrivate(a.session, a.pass[0], a.pass[1],
                                                          a.pass[2]);
                   }});
  cases.push_back(
      {"KavrelDll_FindFifoPrivate", "bitfile", before, true, false, {}, [](const ExportArgs& a) {
         return KavrelDll_FindFifoPrivate(a.session, a.pass[0], a.pass[1], a.pass[2]);
       }});
  cases.push_back(
      {"KavrelDll_ClientFunctionCall", "bitfile", before, true, false, {}, [](const ExportArgs& a) {
         // Uses pass[0] to pass[5], the largest number of pass values in the table, so the array
         // in ExportArgs must keep at least six entries.
         return KavrelDll_ClientFunctionCall(a.session, a.pass[0], a.pass[1], a.pass[2], a.pass[3],
                                             a.pass[4], a.pass[5]);
       }});

  // ---- Resources
  cases.push_back({"KavrelDll_GetResourceIndex",
                   "resources",
                   before,
                   false,
                   false,
                   {text("name"), out("index", sizeof(int32_t), true, A::kMinusOne, A::kMinusOne)},
                   [](const ExportArgs& a) {
                     // There is no session in this call. kMinusOne asks for 0xFF in each byte,
                     // which for an int32_t is the value -1, so a failed lookup cannot be taken
                     // for index 0.
                     return KavrelDll_GetResourceIndex(as<const char>(a, 0), as<int32_t>(a, 1));
                   }});
  cases.push_back(
      {"KavrelDll_ReleaseResourceIndex",
       "resources",
       before,
       false,
       false,
       {text("name")},
       [](const ExportArgs& a) { return KavrelDll_ReleaseResourceIndex(as<const char>(a, 0)); }});
  cases.push_back({"KavrelDll_GetResourceName",
                   "resources",
                   before,
                   false,
                   false,
                   {out("name", sizeof(const char*), true, A::kZero, A::kZero)},
                   [](const ExportArgs& a) {
                     // The cast makes negative indexes reachable: a value of 0xFFFFFFFF arrives as
                     // -1. The output is a pointer to the name, and it must be NULL after a
                     // failure.
                     return KavrelDll_GetResourceName(static_cast<int32_t>(a.value),
                                                      as<const char*>(a, 0));
                   }});
  cases.push_back(
      {"KavrelDll_AddResources",
       "resources",
       PointerTest::kInRegion,
       true,
       false,
       {array("names", K::kTexts), array("values", K::kValues), array("flags", K::kFlags)},
       [](const ExportArgs& a) {
         // Names, values and flags are parallel arrays that share one count. prepare fills
         // kMaxElements entries of each, so a larger count would make the function read past them.
         return KavrelDll_AddResources(a.session, as<const char* const>(a, 0),
                                       as<const uint32_t>(a, 1), as<const int32_t>(a, 2),
                                       static_cast<uint32_t>(a.count));
       }});
  cases.push_back({"KavrelDll_GetSessionIndexes",
                   "resources",
                   PointerTest::kInRegion,
                   true,
                   false,
                   {outElements("indexes", sizeof(int32_t), true, A::kMinusOne, A::kMinusOne),
                    out("count", sizeof(uint32_t), false, A::kUntouched, A::kUnchecked)},
                   [](const ExportArgs& a) {
                     // count is the capacity of indexes in elements. On failure all of these must
                     // be -1, not just the first: a capacity of 4 means 16 bytes of 0xFF. The
                     // optional count output is a different thing and is unchecked after a failure
                     // in the call itself.
                     return KavrelDll_GetSessionIndexes(a.session, as<int32_t>(a, 0), a.count,
                                                        as<uint32_t>(a, 1));
                   }});
  cases.push_back({"KavrelDll_OpenResource",
                   "resources",
                   PointerTest::kAfterTable,
                   true,
                   false,
                   {sessionOut()},
                   [](const ExportArgs& a) {
                     // a.session is the session the call is made on, and the new one is written to
                     // p[0]. The index comes from value and is signed, as in
                     // KavrelDll_GetResourceName.
                     return KavrelDll_OpenResource(a.session, a.target,
                                                   static_cast<int32_t>(a.value),
                                                   as<KavrelSession>(a, 0));
                   }});
  return cases;
}

// The cast to int makes the stream print numbers instead of characters. There is no padding, so
// the bytes 0x00, 0x0A and 0xFF come out as "0 a ff".
std::string hex(const unsigned char* p, size_t n) {
  std::ostringstream os;
  os << std::hex;
  for (size_t i = 0; i < n; ++i) os << (i ? " " : "") << static_cast<int>(p[i]);
  return os.str();
}

}  // namespace

// Number of bytes the function may write behind one pointer. A fixed size wins; otherwise it is
// the element size times the count, with the element size taken from the call when the row gives
// none. The result must not exceed kBufferBytes, since check reads that many bytes of the buffer.
size_t ExportCase::outputBytes(size_t pointer, const ExportArgs& args) const {
  const PointerArg& p = pointers[pointer];
  if (p.bytes != 0) return p.bytes;
  const size_t element = p.elementBytes != 0 ? p.elementBytes : args.elementSize;
  return element * args.count;
}

// Built on the first call and kept until the program ends, so references to the table and its rows
// stay valid between tests.
const std::vector<ExportCase>& exportCases() {
  static const std::vector<ExportCase> cases = buildCases();
  return cases;
}

// Searches the table from the front and returns a reference into it, not a copy. A misspelt name
// throws, so a test cannot go on with the wrong row.
const ExportCase& exportCase(const std::string& name) {
  for (const ExportCase& c : exportCases()) {
    if (name == c.name) return c;
  }
  throw std::out_of_range("no export named " + name);
}

// Sets up one call: fills the buffers, then points args.p at them. Texts are handed out in the
// order of the text parameters, not by pointer index, and "fake0" stands in when they run out. Bit
// i of nullMask makes pointer i NULL: for KavrelDll_Open a mask of 4 withholds the resource and
// nothing else. Only the pointers in args are changed; the session, target, counts and other
// numbers remain the caller's.
void ArgumentBuffers::prepare(const ExportCase& c, ExportArgs& args, uint32_t nullMask,
                              const std::vector<const char*>& texts) {
  // Static, so the names outlive the call and have the same addresses in each ArgumentBuffers,
  // which the comparison in check needs. The last name repeats the first, so a call with all eight
  // sees a duplicate.
  static const char* const kNames[kMaxElements] = {
      "dev:fifo:a", "dev:fifo:b", "dev:reg:c", "dev:reg:d", "other", "", "dev\\:x:y", "dev:fifo:a"};
  // Covers whole buffers and not just the expected output sizes, so that check can notice a write
  // past the end of an output.
  std::memset(bytes_, kSentinel, sizeof bytes_);
  size_t nextText = 0;
  // Clears positions beyond the row's list too, so no pointer from an earlier, longer row is left
  // in args.
  for (size_t i = 0; i < kMaxPointers; ++i) args.p[i] = nullptr;
  for (size_t i = 0; i < c.pointers.size(); ++i) {
    unsigned char* b = bytes_[i];
    switch (c.pointers[i].kind) {
      case PointerKind::kOut:
      case PointerKind::kData:
        break;
      case PointerKind::kText:
        texts_[i] = nextText < texts.size() ? texts[nextText] : "fake0";
        // Advances even when the mask withholds this text, so the texts that follow keep their
        // places.
        ++nextText;
        // The extra byte copies the terminator. The text and its terminator must fit in one
        // buffer, because the length is not tested here.
        std::memcpy(b, texts_[i].c_str(), texts_[i].size() + 1);
        break;
      case PointerKind::kTexts:
        for (size_t k = 0; k < kMaxElements; ++k) textPointers_[k] = kNames[k];
        // Copies the pointers, not the characters: the buffer becomes the array of const char*
        // that the function expects.
        std::memcpy(b, textPointers_, sizeof textPointers_);
        break;
      case PointerKind::kValues:
        for (uint32_t k = 0; k < kMaxElements; ++k) {
          // Gives 16, 20, 24 and so on; entry 3 is 28. The values differ, so entries that were
          // mixed up can be told apart.
          const uint32_t v = 16 + 4 * k;
          std::memcpy(b + 4 * k, &v, 4);
        }
        break;
      case PointerKind::kFlags:
        for (uint32_t k = 0; k < kMaxElements; ++k) {
          const int32_t v = static_cast<int32_t>(k % 2);
          std::memcpy(b + 4 * k, &v, 4);
        }
        break;
    }
    // Tested after the filling, so a withheld pointer still has a prepared buffer behind it.
    if ((nullMask & (1u << i)) == 0) args.p[i] = b;
  }
}

// Returns an empty string when all is well, otherwise the problems of all pointers joined
// together. Pointers passed as NULL are skipped. Inputs must be unchanged and outputs must stay
// within their size whatever the status; the contents of an output are judged only after a
// failure.
std::string ArgumentBuffers::check(const ExportCase& c, const ExportArgs& args, KavrelStatus status,
                                   Outcome outcome) const {
  std::ostringstream problems;
  for (size_t i = 0; i < c.pointers.size(); ++i) {
    if (args.p[i] == nullptr) continue;
    const PointerArg& p = c.pointers[i];
    const unsigned char* b = bytes_[i];
    if (p.kind != PointerKind::kOut) {
      // Inputs are compared with what prepare put there.
      ArgumentBuffers fresh;
      // prepare overwrites the pointers it is given, so it gets a copy and the caller's args stay
      // as they were in the call.
      ExportArgs copy = args;
      // Rebuilds the inputs in a second object. This works for data and arrays because prepare
      // fills them the same way each time; texts depend on the list given, so they are compared
      // with the saved texts_ instead.
      fresh.prepare(c, copy, 0, {});
      size_t n = kBufferBytes;
      if (p.kind == PointerKind::kText) {
        // Includes the terminator, so a text that was lengthened in place is noticed as well.
        n = texts_[i].size() + 1;
        if (std::memcmp(b, texts_[i].c_str(), n) != 0) problems << p.name << ": text was changed; ";
        for (size_t k = n; k < kBufferBytes; ++k) {
          if (b[k] != kSentinel) {
            problems << p.name << ": written past its text; ";
            break;
          }
        }
        continue;
      }
      if (std::memcmp(b, fresh.bytes_[i], n) != 0) problems << p.name << ": input was written; ";
      continue;
    }
    // From here on only outputs are left. The bytes from n to the end of the buffer must still be
    // the sentinel, and the first one that is not is reported, once for each pointer.
    const size_t n = c.outputBytes(i, args);
    for (size_t k = n; k < kBufferBytes; ++k) {
      if (b[k] != kSentinel) {
        problems << p.name << ": byte " << k << " written past its " << n << " bytes; ";
        break;
      }
    }
    // Zero and positive statuses count as success, after which the contents are for the test
    // itself to judge.
    if (status >= 0) continue;
    After rule = After::kUntouched;
    switch (outcome) {
      // Nothing may be written in this case, not even the zero that a session output gets after an
      // early failure.
      case Outcome::kNoTable:
        rule = After::kUntouched;
        break;
      case Outcome::kEarly:
        // For KavrelDll_Open this demands a zero session, while the value of KavrelDll_ReadU32
        // must be untouched.
        rule = p.zeroedEarly ? After::kZero : After::kUntouched;
        break;
      case Outcome::kBadHandle:
        rule = p.onBadHandle;
        break;
      case Outcome::kFailed:
        rule = p.onFailure;
        break;
    }
    // Comes after the switch because it overrides the rule chosen there. The test for writes past
    // the end has already been made, so it still applies to a timeout.
    if (p.keptOnTimeout && status == kStatusFifoTimeout) rule = After::kUnchecked;
    bool ok = true;
    for (size_t k = 0; k < n && ok; ++k) {
      switch (rule) {
        case After::kUntouched:
          ok = b[k] == kSentinel;
          break;
        case After::kZero:
          ok = b[k] == 0;
          break;
        case After::kMinusOne:
          // Compares byte by byte, so one test serves -1 in a single int32_t and in an array of
          // them.
          ok = b[k] == 0xFF;
          break;
        case After::kUnchecked:
          break;
      }
    }
    if (!ok) {
      // Indexed by the number of the rule, so the order must follow the enumerators of After, and
      // a new rule needs its text here.
      static const char* const kRules[] = {"untouched", "zero", "all 0xFF", "unchecked"};
      // Shows at most 16 bytes, so the report of a long array stays readable.
      problems << p.name << ": should be " << kRules[static_cast<int>(rule)] << " after status "
               << status << ", holds " << hex(b, n < 16 ? n : 16) << "; ";
    }
  }
  return problems.str();
}

// Gives back names that earlier calls still hold, looking at indexes 0 to 15. A name can be held
// more than once, so each index is released until KavrelDll_GetResourceName fails: three holds
// take three releases and a fourth, failing query. The limit of 64 ends the loop even if a release
// has no effect.
void releaseAllNames() {
  for (int32_t i = 0; i < 16; ++i) {
    const char* name = nullptr;
    for (int holds = 0; holds < 64 && KavrelDll_GetResourceName(i, &name) == 0; ++holds) {
      // Copied first, so the text passed to the release does not depend on storage that the
      // release itself may give up.
      const std::string copy = name;
      KavrelDll_ReleaseResourceIndex(copy.c_str());
    }
  }
}

}  // namespace kavrel_stress
