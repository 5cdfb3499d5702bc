// The wrapper chosen from a session object's interface version forwards the
// operations that version has, as checked calls, and refuses the others without
// calling anything.
#include "source/kavrel/version_wrappers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <typeinfo>
#include <vector>

#include "core_test_util.h"
#include "source/kavrel/fpga_session_table_entry.h"
#include "tests/support/fake_services_fixture.h"

namespace kavrel_test {
namespace {

using trevo::FpgaSessionWrapper;

// One wrapper operation: how to call it with distinct arguments, the interface
// version that first has it, and what the forwarded call must have received.
struct WrapperOp {
  // Also the key under which the fake scripts, counts and returns the call, so it must match the
  // name the fake records.
  const char* name;
  // Compared with a case's treatedAs: a lower treatedAs means that the operation must be refused.
  int32_t version;
  std::function<void(FpgaSessionWrapper&)> invoke;
  // Runs on the latest recorded call, after the test has made sure that there is one.
  std::function<void(const RecordedCall&)> checkArgs;
};

// Arguments handed in, so that the forwarded call can be checked against them.
uint64_t propertyValue = 0x1122334455667788u;
// These live at namespace scope so that the captureless lambdas of the table can name them. For
// most of them the checks compare addresses, which shows that the wrapper passes the caller's own
// pointers on.
bool timedOut = false;
size_t acquired = 0;
size_t remaining = 0;
void* elements = nullptr;
uint8_t buffer[64] = {};

// The numbers within one call all differ, so a wrapper that swapped two arguments would fail a
// check. Three operations start at version 1, one at version 2 and four at version 3; a new row
// joins the loop and the call total below without further changes.
const WrapperOp kOps[] = {
    {"setFifoProperty", 1,
     [](FpgaSessionWrapper& w) { w.setFifoProperty(3, 9, 4, &propertyValue, 8); },
     [](const RecordedCall& c) {
       EXPECT_EQ(c.u("fifo"), 3u);
       EXPECT_EQ(c.u("property"), 9u);
       EXPECT_EQ(c.i("typeCode"), 4);
       EXPECT_EQ(c.p("value"), &propertyValue);
       EXPECT_EQ(c.u("size"), 8u);
     }},
    {"getFifoProperty", 1,
     [](FpgaSessionWrapper& w) { w.getFifoProperty(5, 2, 7, &propertyValue, 4); },
     [](const RecordedCall& c) {
       EXPECT_EQ(c.u("fifo"), 5u);
       EXPECT_EQ(c.u("property"), 2u);
       EXPECT_EQ(c.i("typeCode"), 7);
       EXPECT_EQ(c.p("value"), &propertyValue);
       EXPECT_EQ(c.u("size"), 4u);
     }},
    {"commitFifoConfiguration", 1, [](FpgaSessionWrapper& w) { w.commitFifoConfiguration(6); },
     [](const RecordedCall& c) { EXPECT_EQ(c.u("fifo"), 6u); }},
    {"getFpgaViState", 2, [](FpgaSessionWrapper& w) { w.getFpgaViState(); },
     [](const RecordedCall&) {}},
    {"readFifoComposite", 3,
     [](FpgaSessionWrapper& w) {
       w.readFifoComposite(7, buffer, 12, 5, 100, &timedOut, &remaining);
     },
     [](const RecordedCall& c) {
       EXPECT_EQ(c.u("fifo"), 7u);
       EXPECT_EQ(c.p("data"), buffer);
       EXPECT_EQ(c.u("elementSize"), 12u);
       EXPECT_EQ(c.u("count"), 5u);
       EXPECT_EQ(c.u("timeout"), 100u);
       EXPECT_EQ(c.p("timedOut"), &timedOut);
       EXPECT_EQ(c.p("remaining"), &remaining);
     }},
    {"writeFifoComposite", 3,
     [](FpgaSessionWrapper& w) {
       w.writeFifoComposite(8, buffer, 6, 3, 200, &timedOut, &remaining);
     },
     [](const RecordedCall& c) {
       EXPECT_EQ(c.u("fifo"), 8u);
       EXPECT_EQ(c.p("data"), buffer);
       EXPECT_EQ(c.u("elementSize"), 6u);
       EXPECT_EQ(c.u("count"), 3u);
       EXPECT_EQ(c.u("timeout"), 200u);
     }},
    {"acquireFifoReadElementsComposite", 3,
     [](FpgaSessionWrapper& w) {
       w.acquireFifoReadElementsComposite(9, &elements, 16, 2, 300, &timedOut, &acquired,
                                          &remaining);
     },
     [](const RecordedCall& c) {
       EXPECT_EQ(c.u("fifo"), 9u);
       EXPECT_EQ(c.p("elements"), &elements);
       EXPECT_EQ(c.u("elementSize"), 16u);
       EXPECT_EQ(c.u("count"), 2u);
       EXPECT_EQ(c.u("timeout"), 300u);
       EXPECT_EQ(c.p("acquired"), &acquired);
       EXPECT_EQ(c.p("remaining"), &remaining);
     }},
    {"acquireFifoWriteElementsComposite", 3,
     [](FpgaSessionWrapper& w) {
       w.acquireFifoWriteElementsComposite(10, &elements, 4, 1, 400, &timedOut, &acquired,
                                           &remaining);
     },
     [](const RecordedCall& c) {
       EXPECT_EQ(c.u("fifo"), 10u);
       EXPECT_EQ(c.p("elements"), &elements);
       EXPECT_EQ(c.u("elementSize"), 4u);
       EXPECT_EQ(c.u("count"), 1u);
       EXPECT_EQ(c.u("timeout"), 400u);
     }},
};

// What the object reports, the version whose operations then apply, and the exact wrapper class
// expected. The two numbers differ for 7 and for -1, which are both handled as 3. The reference
// member is sound because type_info objects live until the program ends.
struct VersionCase {
  int32_t reported;
  int32_t treatedAs;
  const std::type_info& wrapper;
};

// Found by GoogleTest through argument-dependent lookup, so a failing case is shown by its version
// instead of as raw bytes.
void PrintTo(const VersionCase& c, std::ostream* os) {
  *os << "version " << c.reported;
}

class VersionWrapper : public FakeServicesTest, public testing::WithParamInterface<VersionCase> {};

// Builds the wrapper over a fake that reports the case's version, then runs each row of the table:
// a row newer than treatedAs must be refused, the others go through three calls each.
TEST_P(VersionWrapper, ForwardsWhatTheVersionHasAndRefusesTheRest) {
  const VersionCase& v = GetParam();
  FakeFpgaSession fake(v.reported);
  const std::unique_ptr<FpgaSessionWrapper> wrapper = trevo::makeVersionWrapper(&fake);
  // typeid on the dereferenced pointer yields the dynamic type, so a wrapper class derived from
  // the expected one would not pass.
  EXPECT_EQ(typeid(*wrapper), v.wrapper);
  EXPECT_EQ(wrapper->session(), static_cast<trevo::IFpgaSession*>(&fake));
  // The version is asked for once, while the wrapper is chosen. This call is the 1 in the total at
  // the end.
  EXPECT_EQ(fake.count("getInterfaceVersion"), 1u);

  size_t forwarded = 0;
  for (const WrapperOp& op : kOps) {
    SCOPED_TRACE(op.name);
    // With treatedAs 1, for example, getFpgaViState (version 2) and the four composite operations
    // are refused, and the three property and configuration operations are forwarded.
    if (v.treatedAs < op.version) {
      EXPECT_STATUS(kStatusNotSupported, raisedCode([&] { op.invoke(*wrapper); }));
      EXPECT_EQ(fake.count(op.name), 0u) << "a refused operation reached the object";
      continue;
    }
    // An error from the object is raised with its code...
    fake.script(op.name, Reply().status(-61024));
    EXPECT_STATUS(-61024, raisedCode([&] { op.invoke(*wrapper); }));
    // Fatal, because the argument check on the next line needs a recorded call to look at.
    ASSERT_EQ(fake.count(op.name), 1u);
    op.checkArgs(fake.lastCall(op.name));
    // ...a warning is dropped, and so is an object's plain success.
    fake.script(op.name, Reply().status(61024));
    // The first of these two calls meets the scripted warning and the second an unscripted reply;
    // neither may raise anything. With the error call before them that makes three calls for the
    // operation.
    EXPECT_STATUS(kStatusSuccess, raisedCode([&] { op.invoke(*wrapper); }));
    EXPECT_STATUS(kStatusSuccess, raisedCode([&] { op.invoke(*wrapper); }));
    EXPECT_EQ(fake.count(op.name), 3u);
    ++forwarded;
  }
  // Refusals called nothing at all on the object.
  EXPECT_EQ(fake.calls().size(), 1 + 3 * forwarded) << fakes().describeCalls();
}

INSTANTIATE_TEST_SUITE_P(VersionWrapper, VersionWrapper,
                         testing::Values(VersionCase{0, 0, typeid(trevo::FpgaSessionWrapper)},
                                         VersionCase{1, 1, typeid(trevo::FpgaSession171Wrapper)},
                                         VersionCase{2, 2, typeid(trevo::FpgaSession180Wrapper)},
                                         VersionCase{3, 3, typeid(trevo::FpgaSession185Wrapper)},
                                         VersionCase{7, 3, typeid(trevo::FpgaSession185Wrapper)},
                                         VersionCase{-1, 3, typeid(trevo::FpgaSession185Wrapper)}),
                         [](const testing::TestParamInfo<VersionCase>& info) {
                           // GoogleTest names may hold only letters, digits and underscores, so
                           // the minus sign of -1 cannot go into the name.
                           return info.param.reported < 0
                                      ? std::string("Negative")
                                      : "Version" + std::to_string(info.param.reported);
                         });

class Wrappers : public FakeServicesTest {};

TEST_F(Wrappers, ReturnTheForwardedValue) {
  FakeFpgaSession fake(2);
  const auto wrapper = trevo::makeVersionWrapper(&fake);
  fake.script("getFpgaViState", Reply().returns(5u));
  EXPECT_EQ(wrapper->getFpgaViState(), 5u);
  // A positive code is a warning: it raises nothing, and the value that came with it must still
  // reach the caller.
  fake.script("getFpgaViState", Reply().returns(6u).status(61000));
  EXPECT_EQ(wrapper->getFpgaViState(), 6u);
}

// Base operations go to the object itself, whatever its version.
TEST_F(Wrappers, BaseOperationsOfAVersionZeroSessionWork) {
  FakeFpgaSession fake(0);
  const auto wrapper = trevo::makeVersionWrapper(&fake);
  fake.script("readU32", Reply().returns(0xCAFEu));
  oxerr::CallStatus status = oxerr::makeShortStatus();
  // A version 0 wrapper refuses every operation in the table above, but session() hands out the
  // object for base calls. Such a call reports through the status the caller passes in, not
  // through an exception.
  EXPECT_EQ(wrapper->session()->readU32(12, true, &status), 0xCAFEu);
  EXPECT_STATUS(kStatusSuccess, status.code);
  EXPECT_EQ(fake.lastCall("readU32").u("offset"), 12u);
}

// Installing a new object in an entry replaces the wrapper by one for the new
// object's version.
TEST_F(Wrappers, EntryInstallChoosesTheWrapperAgain) {
  // Both fakes are declared before the entry, so they are destroyed after it and the entry never
  // outlives an object it points to.
  FakeFpgaSession newer(3);
  FakeFpgaSession older(0);
  trevo::FpgaSessionTableEntry entry;
  EXPECT_EQ(entry.wrapper(), nullptr);
  entry.install(&newer);
  EXPECT_EQ(entry.session(), &newer);
  // getFpgaViState needs version 2, so it works through the wrapper for version 3 and is refused
  // once the version 0 object is installed.
  EXPECT_STATUS(kStatusSuccess, raisedCode([&] { entry.wrapper()->getFpgaViState(); }));
  entry.install(&older);
  EXPECT_EQ(entry.session(), &older);
  EXPECT_EQ(entry.wrapper()->session(), &older);
  EXPECT_STATUS(kStatusNotSupported, raisedCode([&] { entry.wrapper()->getFpgaViState(); }));
  // Still 1: the refused call after the second install did not reach the earlier object through a
  // stale wrapper.
  EXPECT_EQ(newer.count("getFpgaViState"), 1u);
  // Taking the session hands the pointer back and leaves the entry without one.
  EXPECT_EQ(entry.takeSession(), &older);
  EXPECT_EQ(entry.session(), nullptr);
}

}  // namespace
}  // namespace kavrel_test
