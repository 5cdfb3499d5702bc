// A session object built on the refusing base and overriding nothing refuses every
// operation with kStatusNotSupported by the merge rule, returns zero values, and
// writes none of its outputs.
#include "trevodevenum/refusing_fpga_session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using trevo::CallStatus;

// The two overrides have empty bodies and neither is listed in operations(), so each call the
// table makes runs an inherited method.
class Nothing final : public trevo::RefusingFpgaSession {
 public:
  // Leaves the status it is given as it was, unlike a refusal, so it has no place in the table.
  void close(uint32_t, CallStatus*) override {}
  void release() override {}
};

// Output buffers, filled with a pattern that a refusal must leave in place.
struct Outputs {
  // Kept as the first member so that it has the struct's own alignment: the table casts this
  // buffer to uint32_t* and to pointers to each element type. Two elements of an 8-byte type take
  // 16 of the 64 bytes.
  unsigned char bytes[64];
  // Starts as true, so a refusal that cleared it to false would show.
  bool flag;
  // Two values because the acquire operations take two separate size outputs, sizes and sizes + 1;
  // the other operations that take a size use the first only.
  size_t sizes[2];
  // The acquire operations get the address of this member. It starts out pointing at bytes, so
  // storing null or another address there would be noticed.
  void* pointer;
  Outputs() { reset(); }
  void reset() {
    std::memset(bytes, 0xA5, sizeof bytes);
    flag = true;
    sizes[0] = sizes[1] = 77;
    // Points into this same object. A copied Outputs would still point at the source's buffer and
    // so fail untouched(); build a new one or call reset() instead.
    pointer = bytes;
  }
  // Compares against the same values reset() stores, so a change to the pattern has to be made in
  // both. The status is not part of Outputs, which lets a refusal change it without failing here.
  bool untouched() const {
    for (unsigned char b : bytes) {
      if (b != 0xA5) return false;
    }
    return flag && sizes[0] == 77 && sizes[1] == 77 && pointer == bytes;
  }
};

// One operation: it runs it and tells whether what it returned is the zero value.
struct Operation {
  std::string name;
  // The result is the verdict on the returned value, not on the status or the outputs; the test
  // checks those itself after the call.
  std::function<bool(Nothing&, Outputs&, CallStatus*)> run;
};

// T is deduced from the operation's return type, and T{} is its value-initialised form: 0 for a
// number, false for a bool, null for a pointer.
template <typename T>
bool zero(T value) {
  return value == T{};
}

// Builds the untyped operations from the list and then appends eight entries for each element
// type. An entry written as "return call, true" uses the comma operator: the call runs first, its
// result if it has one is dropped, and the entry reports true, so only the status and output
// checks can fail for it.
std::vector<Operation> operations() {
  std::vector<Operation> ops = {
      {"getTraditionalSession",
       [](Nothing& n, Outputs&, CallStatus* s) { return zero(n.getTraditionalSession(0, s)); }},
      {"createResourceSession",
       [](Nothing& n, Outputs&, CallStatus* s) { return zero(n.createResourceSession(s)); }},
      {"open", [](Nothing& n, Outputs&, CallStatus* s) { return n.open("b", "s", 0, s), true; }},
      {"download",
       [](Nothing& n, Outputs& o, CallStatus* s) { return n.download(&o.flag, s), true; }},
      {"reset", [](Nothing& n, Outputs&, CallStatus* s) { return n.reset(s), true; }},
      {"abort", [](Nothing& n, Outputs&, CallStatus* s) { return n.abort(s), true; }},
      {"run", [](Nothing& n, Outputs& o, CallStatus* s) { return n.run(0, &o.flag, s), true; }},
      {"reserveIrqContext",
       [](Nothing& n, Outputs&, CallStatus* s) { return zero(n.reserveIrqContext(s)); }},
      {"unreserveIrqContext",
       [](Nothing& n, Outputs&, CallStatus* s) { return n.unreserveIrqContext(s), true; }},
      {"waitOnIrqs",
       [](Nothing& n, Outputs& o, CallStatus* s) { return zero(n.waitOnIrqs(1, 2, &o.flag, s)); }},
      {"acknowledgeIrqs",
       [](Nothing& n, Outputs&, CallStatus* s) { return n.acknowledgeIrqs(1, s), true; }},
      {"configureFifo", [](Nothing& n, Outputs& o,
                           CallStatus* s) { return n.configureFifo(0, 8, o.sizes, s), true; }},
      {"startFifo", [](Nothing& n, Outputs&, CallStatus* s) { return n.startFifo(0, s), true; }},
      {"stopFifo", [](Nothing& n, Outputs&, CallStatus* s) { return n.stopFifo(0, s), true; }},
      {"releaseFifoElements",
       [](Nothing& n, Outputs&, CallStatus* s) { return n.releaseFifoElements(0, 1, s), true; }},
      {"getBitfileContents",
       [](Nothing& n, Outputs&, CallStatus* s) { return zero(n.getBitfileContents(s)); }},
      {"getBitfileWithoutBitstream",
       [](Nothing& n, Outputs& o, CallStatus* s) {
         // Both outputs lie in the one buffer, the second 8 bytes in, which keeps it aligned for
         // uint32_t; a write through either breaks the pattern.
         return n.getBitfileWithoutBitstream(o.bytes, reinterpret_cast<uint32_t*>(o.bytes + 8), s),
                true;
       }},
      {"getBitfileSignature",
       [](Nothing& n, Outputs& o, CallStatus* s) {
         return n.getBitfileSignature(o.bytes, o.bytes + 8, s), true;
       }},
      {"findRegisterPrivate",
       [](Nothing& n, Outputs&, CallStatus* s) { return n.findRegisterPrivate(1, 2, 3, s), true; }},
      {"findFifoPrivate",
       [](Nothing& n, Outputs&, CallStatus* s) { return n.findFifoPrivate(1, 2, 3, s), true; }},
      {"getPeerToPeerFifoEndpoint",
       [](Nothing& n, Outputs& o, CallStatus* s) {
         return n.getPeerToPeerFifoEndpoint(0, reinterpret_cast<uint32_t*>(o.bytes), s), true;
       }},
      {"clientFunctionCall",
       [](Nothing& n, Outputs&, CallStatus* s) {
         return n.clientFunctionCall(1, 2, 3, 4, 5, 6, s), true;
       }},
      {"reservedOperation",
       [](Nothing& n, Outputs&, CallStatus* s) { return n.reservedOperation(s), true; }},
      {"setFifoProperty",
       [](Nothing& n, Outputs& o, CallStatus* s) {
         return n.setFifoProperty(0, 1, 1, o.bytes, 4, s), true;
       }},
      {"getFifoProperty",
       [](Nothing& n, Outputs& o, CallStatus* s) {
         return n.getFifoProperty(0, 1, 1, o.bytes, 4, s), true;
       }},
      {"commitFifoConfiguration",
       [](Nothing& n, Outputs&, CallStatus* s) { return n.commitFifoConfiguration(0, s), true; }},
      {"getFpgaViState",
       [](Nothing& n, Outputs&, CallStatus* s) { return zero(n.getFpgaViState(s)); }},
      {"readFifoComposite",
       [](Nothing& n, Outputs& o, CallStatus* s) {
         return n.readFifoComposite(0, o.bytes, 4, 2, 0, &o.flag, o.sizes, s), true;
       }},
      {"writeFifoComposite",
       [](Nothing& n, Outputs& o, CallStatus* s) {
         // The write operations get the same pattern-filled buffer as the reads, so untouched()
         // also shows that they left their data alone.
         return n.writeFifoComposite(0, o.bytes, 4, 2, 0, &o.flag, o.sizes, s), true;
       }},
      {"acquireFifoReadElementsComposite",
       [](Nothing& n, Outputs& o, CallStatus* s) {
         // Passes the address of the pointer, not the buffer, since that is where this operation
         // would store its result.
         return n.acquireFifoReadElementsComposite(0, &o.pointer, 4, 2, 0, &o.flag, o.sizes,
                                                   o.sizes + 1, s),
                true;
       }},
      {"acquireFifoWriteElementsComposite",
       [](Nothing& n, Outputs& o, CallStatus* s) {
         return n.acquireFifoWriteElementsComposite(0, &o.pointer, 4, 2, 0, &o.flag, o.sizes,
                                                    o.sizes + 1, s),
                true;
       }},
  };
// The Name is both turned into text for the trace and pasted into the method name, so a Name of X
// gives "readX" and n.readX. The text uses the local variable ops and therefore expands only
// inside this function.
#define KAVREL_TEST_TYPED_OPERATIONS_(Name, CType)                                                 \
  ops.push_back({"read" #Name, [](Nothing& n, Outputs&, CallStatus* s) {                           \
                   return zero(n.read##Name(0, false, s));                                         \
                 }});                                                                              \
  ops.push_back({"write" #Name, [](Nothing& n, Outputs&, CallStatus* s) {                          \
                   return n.write##Name(0, CType{}, false, s), true;                               \
                 }});                                                                              \
  ops.push_back({"readArray" #Name, [](Nothing& n, Outputs& o, CallStatus* s) {                    \
                   return n.readArray##Name(0, reinterpret_cast<CType*>(o.bytes), 2, false, s),    \
                          true;                                                                    \
                 }});                                                                              \
  ops.push_back({"writeArray" #Name, [](Nothing& n, Outputs& o, CallStatus* s) {                   \
                   return n.writeArray##Name(0, reinterpret_cast<CType*>(o.bytes), 2, false, s),   \
                          true;                                                                    \
                 }});                                                                              \
  ops.push_back({"readFifo" #Name, [](Nothing& n, Outputs& o, CallStatus* s) {                     \
                   return n.readFifo##Name(0, reinterpret_cast<CType*>(o.bytes), 2, 0, &o.flag,    \
                                           o.sizes, s),                                            \
                          true;                                                                    \
                 }});                                                                              \
  ops.push_back({"writeFifo" #Name, [](Nothing& n, Outputs& o, CallStatus* s) {                    \
                   return n.writeFifo##Name(0, reinterpret_cast<CType*>(o.bytes), 2, 0, &o.flag,   \
                                            o.sizes, s),                                           \
                          true;                                                                    \
                 }});                                                                              \
  ops.push_back({"acquireFifoReadElements" #Name, [](Nothing& n, Outputs& o, CallStatus* s) {      \
                   return n.acquireFifoReadElements##Name(0,                                       \
                                                          reinterpret_cast<CType**>(&o.pointer),   \
                                                          2, 0, &o.flag, o.sizes, o.sizes + 1, s), \
                          true;                                                                    \
                 }});                                                                              \
  ops.push_back({"acquireFifoWriteElements" #Name, [](Nothing& n, Outputs& o, CallStatus* s) {     \
                   return n.acquireFifoWriteElements##Name(                                        \
                              0, reinterpret_cast<CType**>(&o.pointer), 2, 0, &o.flag, o.sizes,    \
                              o.sizes + 1, s),                                                     \
                          true;                                                                    \
                 }});
  // No semicolon follows, because each push_back in the expansion carries its own.
  KAVREL_FOR_EACH_ELEMENT_TYPE(KAVREL_TEST_TYPED_OPERATIONS_)
#undef KAVREL_TEST_TYPED_OPERATIONS_
  return ops;
}

// getInterfaceVersion takes no status and so cannot refuse; it is checked here instead of in
// operations().
TEST(RefusingFpgaSession, OffersTheLastInterfaceVersion) {
  Nothing n;
  EXPECT_EQ(n.getInterfaceVersion(), 3);
}

// The code a refusal leaves, from the code the status held before: success and a
// warning give way to the refusal, an earlier error stays.
TEST(RefusingFpgaSession, EveryOperationRefusesByTheMergeRuleAndWritesNothing) {
  // The three rows tell the merge rule from simpler ones: always overwriting would fail the last
  // row, and overwriting only a zero code would fail the warning row.
  const struct {
    oxerr::Status before;
    oxerr::Status after;
  } kCodes[] = {
      {0, kStatusNotSupported},
      {kStatusRunWarning, kStatusNotSupported},
      {kStatusInvalidParameter, kStatusInvalidParameter},
  };
  // One session takes all the calls in turn, while outputs and status are made anew for each pair
  // of operation and code, so nothing written by one call can hide or cause a failure in the next.
  Nothing n;
  for (const Operation& op : operations()) {
    for (const auto& code : kCodes) {
      // The checks below are shared by all operations, so a failure is only traceable through this
      // text, for example "open from status 0".
      SCOPED_TRACE(op.name + " from status " + std::to_string(code.before));
      Outputs outputs;
      CallStatus status = oxerr::makeShortStatus();
      // Only the code is replaced; the rest of the status stays as makeShortStatus() set it up.
      status.code = code.before;
      // Has to come before the two checks below, which look at what this call left behind. EXPECT
      // rather than ASSERT lets one bad operation report all its failures and the loop go on to
      // the others.
      EXPECT_TRUE(op.run(n, outputs, &status)) << "returned a value other than zero";
      EXPECT_EQ(status.code, code.after);
      EXPECT_TRUE(outputs.untouched()) << "wrote an output";
    }
  }
}

}  // namespace
