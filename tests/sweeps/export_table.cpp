/*
 * Turns the library's function list into a table of export cases and supplies the argument buffers
 * with which the sweeps call and judge them. Each export has a behaviourOf specialization holding
 * its pointer descriptions and a caller, and buildCases joins these with the list into the one
 * table that exportCases keeps. A sweep lets ArgumentBuffers::prepare fill the buffers and set the
 * pointers in an ExportArgs, makes the call through the case, and then hands the same arguments
 * and the status to check. Prepare has to come first, because check finds stray writes by
 * comparing with what prepare left in the buffers. A pointer's position in its case is also its
 * slot in args.p, its buffer and its bit in the NULL mask, so the three must stay in step.
 */
#include "tests/sweeps/export_table.h"

#include <cctype>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace kavrel_sweeps {
namespace {

using K = PointerKind;
using A = After;

// The two After values are placeholders: check handles inputs on a separate path and reads these
// rules for outputs alone. With required false the sweep treats NULL as a legal argument, as for
// the signature of Open.
PointerArg text(const char* name, bool required = true) {
  return {name, K::kText, required, 0, 0, A::kUntouched, A::kUntouched, false, false};
}
// Prepare gives this kind no content of its own, so the export is sent sentinel bytes, and check
// expects to find them unchanged.
PointerArg data(const char* name) {
  return {name, K::kData, true, 0, 0, A::kUntouched, A::kUntouched, false, false};
}
// For the kinds that prepare fills with a whole table of elements: kTexts, kValues and kFlags. The
// buffer is filled to kMaxElements whatever count the call passes.
PointerArg array(const char* name, PointerKind kind) {
  return {name, kind, true, 0, 0, A::kUntouched, A::kUntouched, false, false};
}
// An output of fixed size.
PointerArg out(const char* name, size_t bytes, bool required, After onBadHandle, After onFailure) {
  // The byte size must not be 0, since outputBytes takes 0 to mean an output sized by count. The
  // two After rules apply to calls that fail; after a success only writes past the size are
  // reported.
  return {name, K::kOut, required, bytes, 0, onBadHandle, onFailure, false, false};
}
// An output of count elements (elementBytes 0: of the composite element size).
PointerArg outElements(const char* name, size_t elementBytes, bool required, After onBadHandle,
                       After onFailure) {
  return {name, K::kOut, required, 0, elementBytes, onBadHandle, onFailure, false, false};
}
// The first flag lifts the zero rule when the status is kStatusFifoTimeout: check then accepts
// whatever the output holds, while any other failure on an open session must leave it zero.
PointerArg remaining() {
  return {"elementsRemaining", K::kOut, false, sizeof(size_t), 0, A::kZero, A::kZero, true, false};
}
// The last flag makes check expect zero even when the call is refused early, where other outputs
// must be untouched. Open with a NULL bitfile therefore still has to clear its session output.
PointerArg sessionOut() {
  return {"session", K::kOut, true, sizeof(KavrelSession), 0, A::kZero, A::kZero, false, true};
}

// The outputs of every acquire: the region and the number acquired, zeroed on a
// bad handle and on any failure, and what remains.
std::vector<PointerArg> acquireOutputs() {
  // The order is fixed by the acquire rows, which read these as pointers 0, 1 and 2.
  return {out("elements", sizeof(void*), true, A::kZero, A::kZero),
          out("elementsAcquired", sizeof(size_t), true, A::kZero, A::kZero), remaining()};
}

// Being a function call, this lets a list with commas travel as one macro argument: the
// preprocessor honours parentheses but would split a braced list at its commas. With no arguments
// it yields an empty vector, for exports without pointers.
template <typename... Pointers>
std::vector<PointerArg> pointers(Pointers... p) {
  return {p...};
}

// The index is the position in the row's pointer list. The stored pointer has no type, so the
// compiler cannot notice an index that picks the wrong argument; a NULL stays NULL through the
// cast.
template <typename T>
T* as(const ExportArgs& a, size_t i) {
  return static_cast<T*>(a.p[i]);
}

// For handle-like arguments that the sweeps pass as plain numbers; nothing here dereferences the
// result.
void* passed(uintptr_t v) {
  return reinterpret_cast<void*>(v);
}

// What the sweeps know of one export beyond its row of the function list: when
// it tests its pointers, what each pointer is, and how to call it with chosen
// arguments. Every export of the list has its specialization below; one without
// fails the build.
struct Behaviour {
  // The sweeps derive the expected status from this. With no session open, a NULL pointer gives
  // kStatusInvalidParameter for kBeforeTable and kStatusInvalidSession for the other values.
  PointerTest pointerTest;
  bool atLeastOneOutput;  // WaitOnIrqs: one of its two outputs may be NULL, not both
  std::vector<PointerArg> pointers;
  // A plain function pointer, so the lambdas in the rows cannot capture: everything a call needs
  // has to come from ExportArgs.
  KavrelStatus (*call)(const ExportArgs&);
};

template <auto Export>
Behaviour behaviourOf() {
  // The condition depends on Export, so it is tested only when the primary template is
  // instantiated, and the address of a real function is never null. The specializations must stay
  // above buildCases, which would otherwise instantiate this one first.
  static_assert(Export == nullptr, "an export of the function list has no behaviour row");
  return {};
}

constexpr PointerTest kBefore = PointerTest::kBeforeTable;

// An export whose pointers are tested before anything else: its pointers, as
// pointers(...), and the arguments it is called with.
#define KAVREL_STRESS_ROW_(Name, Pointers, ...)                                 \
  template <>                                                                   \
  Behaviour behaviourOf<KavrelDll_##Name>() {                                   \
    return {kBefore, false, Pointers,                                           \
            [](const ExportArgs& a) { return KavrelDll_##Name(__VA_ARGS__); }}; \
  }

// ---- Session lifecycle
KAVREL_STRESS_ROW_(Open,
                   pointers(text("bitfile"), text("signature", false), text("resource"),
                            sessionOut()),
                   as<const char>(a, 0), as<const char>(a, 1), as<const char>(a, 2), a.value,
                   as<KavrelSession>(a, 3))
KAVREL_STRESS_ROW_(Close, pointers(), a.session, a.value)
KAVREL_STRESS_ROW_(Download, pointers(), a.session)
KAVREL_STRESS_ROW_(Run, pointers(), a.session, a.value)
KAVREL_STRESS_ROW_(Abort, pointers(), a.session)
KAVREL_STRESS_ROW_(Reset, pointers(), a.session)
KAVREL_STRESS_ROW_(GetFpgaViState,
                   pointers(out("state", sizeof(uint32_t), true, A::kUntouched, A::kUntouched)),
                   a.session, as<uint32_t>(a, 0))

// ---- Registers
#define KAVREL_STRESS_REGISTER_ROWS_(Name, CType)                                               \
  KAVREL_STRESS_ROW_(Read##Name,                                                                \
                     pointers(out("value", sizeof(CType), true, A::kUntouched, A::kUntouched)), \
                     a.session, a.target, as<CType>(a, 0))                                      \
  KAVREL_STRESS_ROW_(Write##Name, pointers(), a.session, a.target, static_cast<CType>(a.value)) \
  KAVREL_STRESS_ROW_(                                                                           \
      ReadArray##Name,                                                                          \
      pointers(outElements("array", sizeof(CType), true, A::kUntouched, A::kUnchecked)),        \
      a.session, a.target, as<CType>(a, 0), a.count)                                            \
  KAVREL_STRESS_ROW_(WriteArray##Name, pointers(data("array")), a.session, a.target,            \
                     as<const CType>(a, 0), a.count)
KAVREL_FOR_EACH_ELEMENT_TYPE(KAVREL_STRESS_REGISTER_ROWS_)
#undef KAVREL_STRESS_REGISTER_ROWS_

// ---- Interrupts
KAVREL_STRESS_ROW_(ReserveIrqContext,
                   pointers(out("context", sizeof(void*), false, A::kUntouched, A::kUntouched)),
                   a.session, as<KavrelIrqContext>(a, 0))
KAVREL_STRESS_ROW_(UnreserveIrqContext, pointers(), a.session, passed(a.pass[0]))
template <>
Behaviour behaviourOf<KavrelDll_WaitOnIrqs>() {
  // Written out because the row macro fixes the second field to false. Each output is optional on
  // its own, so the sweeps accept either one as NULL; the true here adds the call with both NULL,
  // mask 3, which must be refused.
  return {kBefore,
          true,
          {out("irqsAsserted", sizeof(uint32_t), false, A::kZero, A::kZero),
           out("timedOut", sizeof(KavrelBool), false, A::kZero, A::kZero)},
          [](const ExportArgs& a) {
            return KavrelDll_WaitOnIrqs(a.session, passed(a.pass[0]), a.value, a.timeout,
                                        as<uint32_t>(a, 0), as<KavrelBool>(a, 1));
          }};
}
KAVREL_STRESS_ROW_(AcknowledgeIrqs, pointers(), a.session, a.value)

// ---- FIFO configuration and control
KAVREL_STRESS_ROW_(ConfigureFifo, pointers(), a.session, a.target, a.count)
KAVREL_STRESS_ROW_(ConfigureFifo2,
                   pointers(out("actualDepth", sizeof(size_t), false, A::kZero, A::kZero)),
                   a.session, a.target, a.count, as<size_t>(a, 0))
KAVREL_STRESS_ROW_(StartFifo, pointers(), a.session, a.target)
KAVREL_STRESS_ROW_(StopFifo, pointers(), a.session, a.target)
KAVREL_STRESS_ROW_(CommitFifoConfiguration, pointers(), a.session, a.target)
#define KAVREL_STRESS_PROPERTY_ROWS_(Suffix, CType, code)                                       \
  KAVREL_STRESS_ROW_(GetFifoProperty##Suffix,                                                   \
                     pointers(out("value", sizeof(CType), true, A::kUntouched, A::kUntouched)), \
                     a.session, a.target, a.value, as<CType>(a, 0))                             \
  KAVREL_STRESS_ROW_(SetFifoProperty##Suffix, pointers(), a.session, a.target, a.value,         \
                     (CType)(a.pass[0]))
KAVREL_FOR_EACH_FIFO_PROPERTY_TYPE(KAVREL_STRESS_PROPERTY_ROWS_)
#undef KAVREL_STRESS_PROPERTY_ROWS_

// ---- FIFO data
// The copies and acquires of one direction, of an element type and Composite.
#define KAVREL_STRESS_COPY_ROW_(Direction, Name, Data, Element, Count)                        \
  KAVREL_STRESS_ROW_(Direction##Fifo##Name, pointers(Data, remaining()), a.session, a.target, \
                     as<Element>(a, 0), Count, a.timeout, as<size_t>(a, 1))
#define KAVREL_STRESS_ACQUIRE_ROW_(Direction, Name, Element, Count)                       \
  KAVREL_STRESS_ROW_(AcquireFifo##Direction##Elements##Name, acquireOutputs(), a.session, \
                     a.target, as<Element*>(a, 0), Count, a.timeout, as<size_t>(a, 1),    \
                     as<size_t>(a, 2))
#define KAVREL_STRESS_FIFO_ROWS_(Name, CType)                                                     \
  KAVREL_STRESS_COPY_ROW_(Read, Name,                                                             \
                          outElements("data", sizeof(CType), true, A::kUntouched, A::kUnchecked), \
                          CType, a.count)                                                         \
  KAVREL_STRESS_COPY_ROW_(Write, Name, data("data"), const CType, a.count)                        \
  KAVREL_STRESS_ACQUIRE_ROW_(Read, Name, CType, a.count)                                          \
  KAVREL_STRESS_ACQUIRE_ROW_(Write, Name, CType, a.count)
KAVREL_FOR_EACH_ELEMENT_TYPE(KAVREL_STRESS_FIFO_ROWS_)
#undef KAVREL_STRESS_FIFO_ROWS_
// Composite members take the element size before their 32-bit count.
#define KAVREL_STRESS_COMPOSITE_COUNT_ a.elementSize, static_cast<uint32_t>(a.count)
KAVREL_STRESS_COPY_ROW_(Read, Composite, outElements("data", 0, true, A::kUntouched, A::kUnchecked),
                        void, KAVREL_STRESS_COMPOSITE_COUNT_)
KAVREL_STRESS_COPY_ROW_(Write, Composite, data("data"), const void, KAVREL_STRESS_COMPOSITE_COUNT_)
KAVREL_STRESS_ACQUIRE_ROW_(Read, Composite, void, KAVREL_STRESS_COMPOSITE_COUNT_)
KAVREL_STRESS_ACQUIRE_ROW_(Write, Composite, void, KAVREL_STRESS_COMPOSITE_COUNT_)
#undef KAVREL_STRESS_COMPOSITE_COUNT_
#undef KAVREL_STRESS_ACQUIRE_ROW_
#undef KAVREL_STRESS_COPY_ROW_
KAVREL_STRESS_ROW_(ReleaseFifoElements, pointers(), a.session, a.target, a.count)

// ---- Bitfile and private queries
KAVREL_STRESS_ROW_(GetPeerToPeerFifoEndpoint,
                   pointers(out("endpoint", sizeof(uint32_t), true, A::kZero, A::kZero)), a.session,
                   a.target, as<uint32_t>(a, 0))
KAVREL_STRESS_ROW_(GetBitfileContents,
                   pointers(out("contents", sizeof(const char*), true, A::kZero, A::kZero)),
                   a.session, as<const char*>(a, 0))
// The meaning of first is the driver's; the library leaves it alone on failure.
KAVREL_STRESS_ROW_(GetBitfileWithoutBitstream,
                   pointers(out("first", sizeof(void*), true, A::kUntouched, A::kUntouched),
                            out("second", sizeof(uint32_t), true, A::kZero, A::kZero)),
                   a.session, a.p[0], as<uint32_t>(a, 1))
KAVREL_STRESS_ROW_(GetBitfileSignature,
                   pointers(out("first", sizeof(void*), true, A::kUntouched, A::kUntouched),
                            out("second", sizeof(void*), true, A::kUntouched, A::kUntouched)),
                   a.session, a.p[0], a.p[1])
KAVREL_STRESS_ROW_(FindRegisterPrivate, pointers(), a.session, a.pass[0], a.pass[1], a.pass[2])
KAVREL_STRESS_ROW_(FindFifoPrivate, pointers(), a.session, a.pass[0], a.pass[1], a.pass[2])
KAVREL_STRESS_ROW_(ClientFunctionCall, pointers(), a.session, a.pass[0], a.pass[1], a.pass[2],
                   a.pass[3], a.pass[4], a.pass[5])

// ---- Resources
KAVREL_STRESS_ROW_(GetResourceIndex,
                   pointers(text("name"),
                            out("index", sizeof(int32_t), true, A::kMinusOne, A::kMinusOne)),
                   as<const char>(a, 0), as<int32_t>(a, 1))
KAVREL_STRESS_ROW_(ReleaseResourceIndex, pointers(text("name")), as<const char>(a, 0))
KAVREL_STRESS_ROW_(GetResourceName,
                   pointers(out("name", sizeof(const char*), true, A::kZero, A::kZero)),
                   static_cast<int32_t>(a.value), as<const char*>(a, 0))
template <>
Behaviour behaviourOf<KavrelDll_AddResources>() {
  // Written out because the pointers are tested only once the handle has been accepted: a bad
  // handle wins over a NULL array, and on an open session check applies the failure rules rather
  // than the early ones.
  return {PointerTest::kInRegion,
          false,
          {array("names", K::kTexts), array("values", K::kValues), array("flags", K::kFlags)},
          [](const ExportArgs& a) {
            return KavrelDll_AddResources(a.session, as<const char* const>(a, 0),
                                          as<const uint32_t>(a, 1), as<const int32_t>(a, 2),
                                          static_cast<uint32_t>(a.count));
          }};
}
template <>
Behaviour behaviourOf<KavrelDll_GetSessionIndexes>() {
  // As the pointer test comes late, a refused call counts as a failure and not as an early return.
  // The indexes are then expected to be all -1, while the count may hold anything within its four
  // bytes.
  return {PointerTest::kInRegion,
          false,
          {outElements("indexes", sizeof(int32_t), true, A::kMinusOne, A::kMinusOne),
           out("count", sizeof(uint32_t), false, A::kUntouched, A::kUnchecked)},
          [](const ExportArgs& a) {
            return KavrelDll_GetSessionIndexes(a.session, as<int32_t>(a, 0), a.count,
                                               as<uint32_t>(a, 1));
          }};
}
template <>
Behaviour behaviourOf<KavrelDll_OpenResource>() {
  // Before any session exists the handle is refused first, even when the output is NULL, and the
  // output stays untouched. Once the table exists, a bad handle must leave it zero.
  return {PointerTest::kAfterTable, false, {sessionOut()}, [](const ExportArgs& a) {
            return KavrelDll_OpenResource(a.session, a.target, static_cast<int32_t>(a.value),
                                          as<KavrelSession>(a, 0));
          }};
}

#undef KAVREL_STRESS_ROW_

// "FifoControl" as "fifo control".
std::string familyName(const char* family) {
  // Every capital after the first character starts a new word, so a run of capitals would be split
  // letter by letter.
  std::string name;
  for (const char* c = family; *c != '\0'; ++c) {
    // The cast matters because isupper and tolower are undefined for negative char values.
    if (std::isupper(static_cast<unsigned char>(*c)) && c != family) name += ' ';
    name += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  }
  return name;
}

// A function takes a session when its first parameter is one.
bool takesSession(const char* parameters) {
  // The trailing space is part of the match: "(KavrelSession session" passes, while a first
  // parameter of type KavrelSession* does not. The text is the stringised parameter list, in which
  // whitespace between tokens has become a single space.
  return std::strncmp(parameters, "(KavrelSession ", std::strlen("(KavrelSession ")) == 0;
}

// The cases come out in the order of the function list. Names are string literals made by the
// macro, so keeping bare pointers to them is fine for the life of the process.
std::vector<ExportCase> buildCases() {
  std::vector<ExportCase> cases;
#define KAVREL_STRESS_CASE_(Family, Name, Parameters)                                      \
  {                                                                                        \
    Behaviour b = behaviourOf<KavrelDll_##Name>();                                         \
    cases.push_back({"KavrelDll_" #Name, familyName(#Family), b.pointerTest,               \
                     takesSession(#Parameters), b.atLeastOneOutput, std::move(b.pointers), \
                     b.call});                                                             \
  }
  // Each entry expands to its own block, which keeps the many variables named b apart. Because the
  // list drives the table, a function added to it needs a behaviour row before this compiles.
  KAVREL_FOR_EACH_FUNCTION(KAVREL_STRESS_CASE_)
#undef KAVREL_STRESS_CASE_
  return cases;
}

// The cast to int makes the stream print numbers instead of characters. Bytes are not padded: AB
// 00 0A is shown as "ab 0 a".
std::string hex(const unsigned char* p, size_t n) {
  std::ostringstream os;
  os << std::hex;
  for (size_t i = 0; i < n; ++i) os << (i ? " " : "") << static_cast<int>(p[i]);
  return os.str();
}

}  // namespace

// A fixed size wins and ignores count. Otherwise, with count 4 and elementSize 8, an array of
// uint32_t takes 4 * 4 = 16 bytes and a composite one 8 * 4 = 32. Count 0 gives 0, so check then
// allows no write at all. The result must fit in kBufferBytes, as check indexes the buffer up to
// it.
size_t ExportCase::outputBytes(size_t pointer, const ExportArgs& args) const {
  const PointerArg& p = pointers[pointer];
  if (p.bytes != 0) return p.bytes;
  const size_t element = p.elementBytes != 0 ? p.elementBytes : args.elementSize;
  return element * args.count;
}

// Built on the first call and kept until the process ends, so references to its cases stay valid.
const std::vector<ExportCase>& exportCases() {
  static const std::vector<ExportCase> cases = buildCases();
  return cases;
}

// The match is exact and includes the KavrelDll_ prefix. An unknown name throws, so a misspelt one
// fails the test instead of skipping it.
const ExportCase& exportCase(const std::string& name) {
  for (const ExportCase& c : exportCases()) {
    if (name == c.name) return c;
  }
  throw std::out_of_range("no export named " + name);
}

// Overwrites only the pointers in args; session, count and the rest stay as the caller set them.
// The pointers lead into this object, which must outlive the call. The texts go to the kText
// pointers in order, and those left over get "fake0": with one text, Open receives it as bitfile
// and "fake0" for signature and resource.
void ArgumentBuffers::prepare(const ExportCase& c, ExportArgs& args, uint32_t nullMask,
                              const std::vector<const char*>& texts) {
  // The first and last names are equal, so a call with eight elements passes a duplicate, while
  // the four of defaultArgs in the bad input test are distinct.
  static const char* const kNames[kMaxElements] = {
      "dev:fifo:a", "dev:fifo:b", "dev:reg:c", "dev:reg:d", "other", "", "dev\\:x:y", "dev:fifo:a"};
  // Every buffer is reset, also those this export does not use. Any byte not filled below keeps
  // the sentinel, which is how check recognises a write.
  std::memset(bytes_, kSentinel, sizeof bytes_);
  size_t nextText = 0;
  // Clears all the slots, so nothing survives from an earlier call when args is used again for an
  // export with fewer pointers.
  for (size_t i = 0; i < kMaxPointers; ++i) args.p[i] = nullptr;
  for (size_t i = 0; i < c.pointers.size(); ++i) {
    unsigned char* b = bytes_[i];
    switch (c.pointers[i].kind) {
      case PointerKind::kOut:
      case PointerKind::kData:
        break;
      case PointerKind::kText:
        // A copy is kept because check compares against it after the call. The text and its
        // terminator must fit in kBufferBytes.
        texts_[i] = nextText < texts.size() ? texts[nextText] : "fake0";
        // Advances even when the mask makes this pointer NULL, so the other texts keep their
        // places whatever the mask is.
        ++nextText;
        std::memcpy(b, texts_[i].c_str(), texts_[i].size() + 1);
        break;
      case PointerKind::kTexts:
        // The buffer holds the addresses, not the characters; the names are static and stay valid.
        for (size_t k = 0; k < kMaxElements; ++k) textPointers_[k] = kNames[k];
        std::memcpy(b, textPointers_, sizeof textPointers_);
        break;
      case PointerKind::kValues:
        for (uint32_t k = 0; k < kMaxElements; ++k) {
          // Gives 16, 20, 24, 28 and so on, so that each element differs from its neighbours.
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
    // A masked pointer simply keeps the NULL set above, although its buffer has been filled. The
    // mask has one bit per position, counted from the lowest.
    if ((nullMask & (1u << i)) == 0) args.p[i] = b;
  }
}

// Needs the args that prepare filled, since the pointers, count and elementSize are read again.
// Inputs must be unchanged, outputs must stay within their size, and after a failure their
// contents must follow the rule for the outcome. Findings are collected rather than stopping at
// the first; an empty string means there were none.
std::string ArgumentBuffers::check(const ExportCase& c, const ExportArgs& args, KavrelStatus status,
                                   Outcome outcome) const {
  std::ostringstream problems;
  for (size_t i = 0; i < c.pointers.size(); ++i) {
    // The export never received this buffer, so there is nothing to judge.
    if (args.p[i] == nullptr) continue;
    const PointerArg& p = c.pointers[i];
    const unsigned char* b = bytes_[i];
    if (p.kind != PointerKind::kOut) {
      // Inputs are compared with what prepare put there.
      ArgumentBuffers fresh;
      ExportArgs copy = args;
      // No mask, so every input is rebuilt. The texts are left at their default, which does no
      // harm because kText is compared with the stored copy instead.
      fresh.prepare(c, copy, 0, {});
      // The whole buffer is compared, so a write behind the elements in use is noticed too. For
      // kTexts this compares addresses, which agree because both objects take them from the same
      // static table.
      size_t n = kBufferBytes;
      if (p.kind == PointerKind::kText) {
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
    const size_t n = c.outputBytes(i, args);
    // Applies after success as well as failure, and reports just the first stray byte of each
    // output.
    for (size_t k = n; k < kBufferBytes; ++k) {
      if (b[k] != kSentinel) {
        problems << p.name << ": byte " << k << " written past its " << n << " bytes; ";
        break;
      }
    }
    // After a success, positive statuses included, the contents are the export's own result and
    // have no rule here.
    if (status >= 0) continue;
    After rule = After::kUntouched;
    switch (outcome) {
      // Without a session table nothing may be written, not even the outputs that are otherwise
      // zeroed early.
      case Outcome::kNoTable:
        rule = After::kUntouched;
        break;
      case Outcome::kEarly:
        rule = p.zeroedEarly ? After::kZero : After::kUntouched;
        break;
      case Outcome::kBadHandle:
        rule = p.onBadHandle;
        break;
      case Outcome::kFailed:
        rule = p.onFailure;
        break;
    }
    // Comes after the switch because it overrides whatever rule the outcome selected.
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
          // In two's complement -1 is 0xFF in every byte, so arrays can be checked without knowing
          // their element type.
          ok = b[k] == 0xFF;
          break;
        case After::kUnchecked:
          break;
      }
    }
    if (!ok) {
      // The strings must follow the order of After, whose value is the index. The last is there to
      // complete the table: an unchecked output never fails the loop above.
      static const char* const kRules[] = {"untouched", "zero", "all 0xFF", "unchecked"};
      problems << p.name << ": should be " << kRules[static_cast<int>(rule)] << " after status "
               << status << ", holds " << hex(b, n < 16 ? n : 16) << "; ";
    }
  }
  return problems.str();
}

// Looks up each index and releases its name once per successful lookup, until the lookup fails.
// The limits of 16 indices and 64 releases keep the loop finite even if a release does not remove
// the name; names beyond them are left alone.
void releaseAllNames() {
  for (int32_t i = 0; i < 16; ++i) {
    const char* name = nullptr;
    for (int holds = 0; holds < 64 && KavrelDll_GetResourceName(i, &name) == 0; ++holds) {
      // Copied first so that the release does not read its argument from the storage
      // GetResourceName pointed to, which may go away with the name.
      const std::string copy = name;
      KavrelDll_ReleaseResourceIndex(copy.c_str());
    }
  }
}

}  // namespace kavrel_sweeps
