// The session object's layout is what a driver is built against: the slot of
// every operation in the generated interface must stay where drivers have it.
// The expected order is written out here on its own, so that a change to the
// list of operations that moves a slot fails here rather than in a driver.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "trevodevenum/i_fpga_session.h"
#include "trevodevenum/session_operation_info.h"

namespace {

// The drivers' order, family by family.
std::vector<std::string> driverOrder() {
  std::vector<std::string> names = {"getInterfaceVersion",
                                    "getTraditionalSession",
                                    "createResourceSession",
                                    "open",
                                    "close",
                                    "release"};
  auto family = [&](const char* prefix) {
#define KAVREL_LAYOUT_TYPE_NAME_(Name, CType) names.push_back(std::string(prefix) + #Name);
    KAVREL_FOR_EACH_ELEMENT_TYPE(KAVREL_LAYOUT_TYPE_NAME_)
#undef KAVREL_LAYOUT_TYPE_NAME_
  };
  for (const char* prefix : {"read", "write", "readArray", "writeArray"}) family(prefix);
  for (const char* name :
       {"download", "reset", "abort", "run", "reserveIrqContext", "unreserveIrqContext",
        "waitOnIrqs", "acknowledgeIrqs", "configureFifo", "startFifo", "stopFifo"})
    names.push_back(name);
  for (const char* prefix :
       {"readFifo", "writeFifo", "acquireFifoReadElements", "acquireFifoWriteElements"})
    family(prefix);
  for (const char* name :
       {"releaseFifoElements", "getBitfileContents", "getBitfileWithoutBitstream",
        "getBitfileSignature", "findRegisterPrivate", "findFifoPrivate",
        "getPeerToPeerFifoEndpoint", "clientFunctionCall", "reservedOperation",
        // version 1
        "setFifoProperty", "getFifoProperty", "commitFifoConfiguration",
        // version 2
        "getFpgaViState",
        // version 3
        "readFifoComposite", "writeFifoComposite", "acquireFifoReadElementsComposite",
        "acquireFifoWriteElementsComposite"})
    names.push_back(name);
  return names;
}

#if defined(__GNUC__) && !defined(_WIN32)
// The vtable slot a pointer to a virtual member stands for, in the Itanium ABI:
// one more than the slot's byte offset.
template <typename Member>
size_t slotOf(Member member) {
  static_assert(sizeof member == 2 * sizeof(uintptr_t));
  uintptr_t words[2];
  std::memcpy(words, &member, sizeof words);
  EXPECT_EQ(words[0] % 2, 1u) << "not a virtual member";
  return (words[0] - 1) / sizeof(void*);
}

// The generated interface, by slot.
std::vector<std::string> generatedSlots() {
  std::vector<std::string> bySlot(trevo::kSessionOpCount + 8);
#define KAVREL_LAYOUT_SLOT_(name, ...)                       \
  {                                                          \
    const size_t slot = slotOf(&trevo::IFpgaSession3::name); \
    if (slot < bySlot.size()) bySlot[slot] = #name;          \
  }
  TREVO_FOR_EACH_SESSION_OPERATION(KAVREL_LAYOUT_SLOT_)
#undef KAVREL_LAYOUT_SLOT_
  // Slots past the operations stay empty; drop them.
  while (!bySlot.empty() && bySlot.back().empty()) bySlot.pop_back();
  return bySlot;
}

TEST(SessionLayout, EveryOperationSitsInTheSlotDriversHaveIt) {
  const std::vector<std::string> expected = driverOrder();
  const std::vector<std::string> actual = generatedSlots();
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t slot = 0; slot < expected.size(); ++slot)
    EXPECT_EQ(actual[slot], expected[slot]) << "slot " << slot;
}
#endif

TEST(SessionLayout, TheOperationRecordsFollowTheObjectsOrderWithTheirVersions) {
  const std::vector<std::string> expected = driverOrder();
  ASSERT_EQ(trevo::kSessionOpCount, expected.size());
  int32_t version = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    const trevo::SessionOperationInfo& op = trevo::kSessionOperations[i];
    EXPECT_EQ(op.name, expected[i]);
    // A version's operations follow all of the earlier version's.
    EXPECT_GE(op.version, version) << op.name;
    version = op.version;
  }
  EXPECT_EQ(trevo::sessionOperation(trevo::SessionOp::setFifoProperty).version, 1);
  EXPECT_EQ(trevo::sessionOperation(trevo::SessionOp::getFpgaViState).version, 2);
  EXPECT_EQ(trevo::sessionOperation(trevo::SessionOp::writeFifoComposite).version, 3);
}

}  // namespace
