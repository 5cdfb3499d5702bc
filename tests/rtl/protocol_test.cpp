// The protocol checker: a design that breaks a handshake rule is reported with a
// clear status and a sentence naming the port, the rule and the cycle, and stays
// reported until the design is reset.
#include <gtest/gtest.h>

#include "rtl_support.h"

namespace {

using rtltest::design;
using rtltest::lastText;
using rtltest::Session;

// Offsets of broken_*.json.
enum : uint32_t { kGood = 0, kEarly = 4, kSilent = 8, kSame = 12 };
constexpr uint32_t kIrqNever = 1u << 0;

void expectSentence(const std::vector<std::string>& parts) {
  const std::string text = lastText();
  for (const std::string& part : parts)
    EXPECT_NE(std::string::npos, text.find(part)) << "\"" << part << "\" not in: " << text;
}

TEST(RtlProtocol, AStreamThatBreaksTheHandshakeIsNamedWithItsCycle) {
  struct Case {
    const char* bitfile;
    const char* port;
    const char* rule;
  };
  const Case cases[] = {
      {"broken_out.json", "port m_Out", "dropped TVALID before TREADY"},
      {"broken_shifty.json", "port m_Shifty", "changed TDATA while TVALID waited"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bitfile);
    Session s(design("broken", c.bitfile));
    KavrelIrqContext context = nullptr;
    ASSERT_STATUS(0, KavrelDll_ReserveIrqContext(s, &context));
    // Nobody reads the FIFO, so the adapter soon holds TREADY low: the design breaks
    // the rule while the host waits, and the wait ends with it.
    uint32_t asserted = 0;
    KavrelBool timedOut = 0;
    EXPECT_STATUS(kSimStatusRtlProtocolViolation,
                  KavrelDll_WaitOnIrqs(s, context, kIrqNever, 10000, &asserted, &timedOut));
    expectSentence({c.port, c.rule, "at cycle "});
    // The design stopped; every access reports the same until a reset.
    uint32_t v = 0;
    EXPECT_STATUS(kSimStatusRtlProtocolViolation, KavrelDll_ReadU32(s, kGood, &v));
    expectSentence({c.port});
    ASSERT_STATUS(0, KavrelDll_Reset(s));
    EXPECT_STATUS(0, KavrelDll_ReadU32(s, kGood, &v));
    EXPECT_EQ(0x600Du, v);
    EXPECT_STATUS(0, KavrelDll_UnreserveIrqContext(s, context));
  }
}

TEST(RtlProtocol, RegisterPortRulesAndSilenceHaveTheirOwnStatus) {
  struct Case {
    uint32_t offset;
    int32_t code;
    std::vector<std::string> sentence;
  };
  const Case cases[] = {
      {kEarly,
       kSimStatusRtlProtocolViolation,
       {"port s_axil", "RVALID before the read address was accepted", "at cycle "}},
      {kSilent, kSimStatusRtlNoResponse, {"read of 0x8 (Silent)", "within 100 cycles"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    Session s(design("broken", "broken_out.json"));
    uint32_t v = 0;
    EXPECT_STATUS(0, KavrelDll_ReadU32(s, kGood, &v));
    EXPECT_STATUS(c.code, KavrelDll_ReadU32(s, c.offset, &v));
    expectSentence(c.sentence);
  }
}

TEST(RtlProtocol, AResponseInTheCycleOfTheAddressHandshakeIsRefusedUnlessTheBitfileAllowsIt) {
  // By default such a response breaks the rule, with a sentence that names the
  // member which allows it.
  const struct {
    bool write;
    const char* rule;
  } refused[] = {
      {false, "raised RVALID in the cycle of its read address handshake"},
      {true, "raised BVALID in the cycle of its write address handshake"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.rule);
    Session s(design("broken", "broken_out.json"));
    uint32_t v = 7;
    EXPECT_STATUS(kSimStatusRtlProtocolViolation,
                  c.write ? KavrelDll_WriteU32(s, kSame, v) : KavrelDll_ReadU32(s, kSame, &v));
    expectSentence({"port s_axil", c.rule, "config.responseWithAddress", "at cycle "});
  }

  // Allowed, it completes the access: values round-trip, accesses in a row each
  // get their own answer (no VALID is left up for a second transaction), and a
  // response with no handshake at all is still refused.
  Session s(design("broken", "broken_same.json"));
  for (uint32_t value : {0x12345678u, 0u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(value);
    uint32_t back = 1, good = 0;
    ASSERT_STATUS(0, KavrelDll_WriteU32(s, kSame, value)) << lastText();
    ASSERT_STATUS(0, KavrelDll_ReadU32(s, kSame, &back)) << lastText();
    EXPECT_EQ(value, back);
    ASSERT_STATUS(0, KavrelDll_ReadU32(s, kGood, &good)) << lastText();
    EXPECT_EQ(0x600Du, good);
  }
  uint32_t v = 0;
  EXPECT_STATUS(kSimStatusRtlProtocolViolation, KavrelDll_ReadU32(s, kEarly, &v));
  expectSentence({"RVALID before the read address was accepted"});
}

}  // namespace
