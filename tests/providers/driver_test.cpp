// The driver provider, with a driver made of the test double: its names reach
// the driver's own service libraries, loaded only from a trusted folder and only
// with the bytes the configuration pins; every other name stays the simulated
// target's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kavrel/kavrel.h"
#include "kavrel_providers/kavrel_providers.h"
#include "kavrel_providers/provider_status_codes.h"
#include "providers_test_support.h"
#include "support/environment.h"
#include "support/fake_services.h"
#include "support/status_assertions.h"

namespace {

using namespace kavrel_test;

// Opens sessions through the public KavrelDll_ calls and compares what the caller gets with what
// the driver double recorded. Each test puts a targets configuration in force, opens resource
// names under it, and then reads the calls counted by fakes(). Those counts run from the reset in
// SetUp, so later checks in a test see the total of all its opens. Environment variables and
// loaded libraries belong to the whole process, which makes the order of steps matter.
constexpr uint32_t kGain = 8;  // demo.json: a U32 control

class DriverProvider : public ::testing::Test {
 protected:
  void SetUp() override {
    fakes().reset();
    // With KAVREL_REPLAY set, every name would go to the replay provider and board0 would not
    // reach the driver.
    unsetEnv("KAVREL_REPLAY");
  }
  void TearDown() override {
    // Fails the test for anything the double found odd, even when the test's own checks passed.
    // These failures do not stop the function, so the variable below is still cleared.
    for (const std::string& a : fakes().anomalies()) ADD_FAILURE() << "driver double: " << a;
    unsetEnv("KAVREL_TRUSTED_PLUGIN_DIRS");
  }
  // Not part of SetUp, because the trust test needs a case in which the folder is not listed.
  static void trustDriverFolder() {
    setEnv("KAVREL_TRUSTED_PLUGIN_DIRS", KAVREL_TEST_DRIVER_FOLDER);
  }
};

TEST_F(DriverProvider, ServesItsNamesWhileTheSimulatedTargetServesTheRest) {
  trustDriverFolder();
  // Must outlive the opens, since its destructor withdraws the configuration. The one route names
  // only board0, so sim0 falls through to the default provider.
  const Configured config(R"({"targets": [{"name": "sim0"}], "providers": [)" +
                          driverRoute(R"("board0")") + "]}");
  KavrelSession board = 0, sim = 0;
  ASSERT_STATUS(kStatusSuccess, KavrelDll_Open(KAVREL_TEST_DEMO, nullptr, "board0", 0, &board));
  // The driver was initialized once and asked for exactly that name.
  EXPECT_EQ(1u, fakes().count("trevodevenum_initialize"));
  ASSERT_EQ(1u, fakes().count("trevodevenum_getFpgaSession"));
  EXPECT_EQ("board0", fakes().lastCall("trevodevenum_getFpgaSession").s("resource"));
  // Looks at the whole process, so it holds only while nothing run earlier in it has loaded the
  // simulated target.
  EXPECT_FALSE(libraryLoaded("libkavrel_sim.so")) << "no name went to the simulated target yet";

  ASSERT_STATUS(kStatusSuccess, KavrelDll_Open(KAVREL_TEST_DEMO, nullptr, "sim0", 0, &sim));
  EXPECT_TRUE(libraryLoaded("libkavrel_sim.so"));
  EXPECT_EQ(1u, fakes().count("trevodevenum_getFpgaSession")) << "sim0 is not the driver's";

  // Both sessions write the same control with different values, so a call sent to the wrong
  // provider would show: sim must read back 3 and the double must have recorded 7.
  EXPECT_STATUS(kStatusSuccess, KavrelDll_WriteU32(board, kGain, 7));
  EXPECT_STATUS(kStatusSuccess, KavrelDll_WriteU32(sim, kGain, 3));
  uint32_t gain = 0;
  EXPECT_STATUS(kStatusSuccess, KavrelDll_ReadU32(sim, kGain, &gain));
  EXPECT_EQ(3u, gain);
  // The shared pointer keeps the fake session readable after the close, for the last check.
  const std::shared_ptr<FakeFpgaSession> fake = fakes().lastSession();
  ASSERT_NE(nullptr, fake);
  ASSERT_EQ(1u, fake->count("writeU32"));
  EXPECT_EQ(7u, fake->lastCall("writeU32").u("value"));

  EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(board, 0));
  EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(sim, 0));
  EXPECT_EQ(1u, fake->count("close"));
}

TEST_F(DriverProvider, LoadsOnlyFromATrustedFolderWithThePinnedBytes) {
  const std::string enumerator = std::string(KAVREL_TEST_DRIVER_FOLDER) + "/libtrevodevenum.so";
  const std::string right = sha256OfFile(enumerator);
  const std::string server =
      sha256OfFile(std::string(KAVREL_TEST_DRIVER_FOLDER) + "/libTrevoSrv.so");
  ASSERT_EQ(64u, right.size());
  // Has the form of a sha256, so the refusal comes from comparing it with the file and not from
  // parsing the configuration.
  const std::string wrong(64, '0');
  struct Case {
    const char* what;
    bool trusted;
    // JSON object text put into the route as its "sha256" member; when empty, the member is left
    // out.
    std::string pins;
    int32_t code;
    std::string says;
  };
  // Refusals first: a driver that loaded stays loaded for the process.
  const std::vector<Case> cases = {
      {"an untrusted folder", false, "", kProviderStatusDriverNotTrusted,
       "which is not a folder trusted for drivers. A driver is code that runs in this process"},
      {"a wrong pin", true, R"({"libtrevodevenum.so": ")" + wrong + R"("})",
       kProviderStatusDriverHashMismatch,
       "has sha256 " + right + ", but the targets configuration pins " + wrong},
      {"a pin of the other library only", true, R"({"libTrevoSrv.so": ")" + server + R"("})",
       kProviderStatusDriverNotPinned,
       "providers[0].sha256: pins no sha256 for libtrevodevenum.so"},
      {"the right pins", true,
       R"({"libtrevodevenum.so": ")" + right + R"(", "libTrevoSrv.so": ")" + server + R"("})",
       kStatusSuccess, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.trusted)
      trustDriverFolder();
    else
      unsetEnv("KAVREL_TRUSTED_PLUGIN_DIRS");
    const Configured config(R"({"providers": [)" + driverRoute(R"("board*")", c.pins) + "]}");
    KavrelSession s = 0;
    EXPECT_STATUS(c.code, KavrelDll_Open(KAVREL_TEST_DEMO, nullptr, "board3", 0, &s));
    if (c.code < 0) {
      EXPECT_EQ(0u, s);
      EXPECT_NE(std::string::npos, std::string(kavrelproviders_lastErrorText()).find(c.says))
          << kavrelproviders_lastErrorText();
      // The double is not reset between cases, so zero here covers all refusals so far, and the
      // count of one below belongs to the accepted case alone.
      EXPECT_EQ(0u, fakes().count("trevodevenum_initialize")) << "no code of the driver ran";
    } else {
      EXPECT_EQ(1u, fakes().count("trevodevenum_getFpgaSession"));
      EXPECT_STATUS(kStatusSuccess, KavrelDll_Close(s, 0));
    }
  }
}

}  // namespace
