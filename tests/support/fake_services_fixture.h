// A test fixture over the service double, for tests that link kavrel_static (or
// load the library) together with kavrel_test_double.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kavrel/kavrel.h"
#include "support/fake_services.h"
#include "support/status_assertions.h"

namespace kavrel_test {

struct OpenedSession {
  KavrelSession handle = 0;
  KavrelStatus status = 0;
  std::shared_ptr<FakeFpgaSession> fake;  // the object the library got for it
};

// Starts every test from a reset double and fails it when the double saw misuse
// (an object used or released after it was given up, an unknown handle released,
// an operation its interface version lacks).
class FakeServicesTest : public ::testing::Test {
 protected:
  void SetUp() override { fakes().reset(); }

  void TearDown() override {
    if (!checkAnomalies_) return;
    for (const std::string& a : fakes().anomalies()) ADD_FAILURE() << "service double: " << a;
  }

  // For a test that provokes misuse on purpose.
  void allowAnomalies() { checkAnomalies_ = false; }

  // Everything the services handed out has been given back.
  void expectNothingLive() {
    const LiveObjects n = fakes().live();
    EXPECT_TRUE(n.none()) << "still live: " << n.describe() << "\ncalls:\n"
                          << fakes().describeCalls();
  }

  // Opens a session through the library on a new fake of the given interface
  // version; handleBits are ORed into the handle the service hands out (0x4000
  // for a resource-flagged session). Only a test that calls it needs
  // KavrelDll_Open to be linked.
  OpenedSession openSession(int32_t version = 3, uint32_t handleBits = 0,
                            const char* resource = "fake0") {
    OpenedSession opened;
    opened.fake = fakes().prepareSession(version);
    if (handleBits != 0) {
      fakes().script("trevosession_GetSessionHandle", Reply().handleBits(handleBits));
    }
    opened.status = KavrelDll_Open("fake.bitfile", nullptr, resource, 0, &opened.handle);
    EXPECT_TRUE(opened.status == kStatusSuccess || opened.status == kStatusSessionTableGrown)
        << "KavrelDll_Open returned " << statusName(opened.status) << "\ncalls:\n"
        << fakes().describeCalls();
    return opened;
  }

 private:
  bool checkAnomalies_ = true;
};

}  // namespace kavrel_test
