// Bitfile and private queries: required pointers, what each leaves behind on
// failure, the contents pointer handed through, and the FIFO translation that
// only the peer-to-peer endpoint makes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "kavrel/kavrel.h"
#include "tests/support/fake_services_fixture.h"
#include "tests/support/stale_handle.h"

namespace kavrel_test {
namespace {

using BitfileTest = FakeServicesTest;

// Differs from 0, the value a failing call stores, so an output left alone can be told from one
// that was cleared.
constexpr uint32_t kUntouched = 0xA5A5A5A5u;
// Compared by address, not by text: EXPECT_EQ on two const char* values tests whether the pointer
// itself was replaced.
const char* const kUntouchedText = "untouched";

// No session is open during the first two groups of calls. The same handle that yields
// kStatusInvalidSession with valid pointers yields kStatusInvalidParameter with a null one, which
// proves that the pointer test comes first.
TEST_F(BitfileTest, RequiredPointersAreTestedBeforeTheSessionTable) {
  const KavrelSession h = 0x10001;
  uint32_t word = kUntouched;
  unsigned char block[8] = {};
  const char* contents = kUntouchedText;
  EXPECT_STATUS(kStatusInvalidParameter, KavrelDll_GetPeerToPeerFifoEndpoint(h, 1, nullptr));
  EXPECT_STATUS(kStatusInvalidParameter, KavrelDll_GetBitfileContents(h, nullptr));
  EXPECT_STATUS(kStatusInvalidParameter, KavrelDll_GetBitfileWithoutBitstream(h, nullptr, &word));
  EXPECT_STATUS(kStatusInvalidParameter, KavrelDll_GetBitfileWithoutBitstream(h, block, nullptr));
  EXPECT_STATUS(kStatusInvalidParameter, KavrelDll_GetBitfileSignature(h, nullptr, block));
  EXPECT_STATUS(kStatusInvalidParameter, KavrelDll_GetBitfileSignature(h, block, nullptr));

  // With valid pointers and no session table, nothing is written either.
  EXPECT_STATUS(kStatusInvalidSession, KavrelDll_GetPeerToPeerFifoEndpoint(h, 1, &word));
  EXPECT_STATUS(kStatusInvalidSession, KavrelDll_GetBitfileContents(h, &contents));
  EXPECT_STATUS(kStatusInvalidSession, KavrelDll_GetBitfileWithoutBitstream(h, block, &word));
  EXPECT_STATUS(kStatusInvalidSession, KavrelDll_GetBitfileSignature(h, block, &word));
  EXPECT_STATUS(kStatusInvalidSession, KavrelDll_FindRegisterPrivate(h, 0, 0, 0));
  EXPECT_STATUS(kStatusInvalidSession, KavrelDll_FindFifoPrivate(h, 0, 0, 0));
  EXPECT_STATUS(kStatusInvalidSession, KavrelDll_ClientFunctionCall(h, 0, 0, 0, 0, 0, 0));
  // One check covers three exports, since the endpoint, without-bitstream and signature calls
  // above were all given the address of word.
  EXPECT_EQ(kUntouched, word);
  EXPECT_EQ(kUntouchedText, contents);
  EXPECT_TRUE(fakes().calls().empty()) << fakes().describeCalls();

  // With a live session the lookup would succeed, so the null pointer has to be refused before the
  // service is called. The counts are unsigned, so their sum is 0 only if neither operation ran.
  const OpenedSession s = openSession();
  EXPECT_STATUS(kStatusInvalidParameter, KavrelDll_GetBitfileSignature(s.handle, nullptr, block));
  EXPECT_STATUS(kStatusInvalidParameter,
                KavrelDll_GetBitfileWithoutBitstream(s.handle, block, nullptr));
  EXPECT_EQ(0u, s.fake->count("getBitfileSignature") + s.fake->count("getBitfileWithoutBitstream"));
}

// Contents are handed out as a pointer into the session, so the address must match the fake's own.
// Failure has two forms here, a service error and a stale handle, and both must replace the
// caller's old pointer with null.
TEST_F(BitfileTest, ContentsAreTheSessionsOwnPointerAndNullOnFailure) {
  const OpenedSession s = openSession(0);
  const char* contents = kUntouchedText;
  ASSERT_STATUS(kStatusSuccess, KavrelDll_GetBitfileContents(s.handle, &contents));
  EXPECT_EQ(s.fake->bitfileContents(), contents) << "the library copied the contents";

  contents = kUntouchedText;
  // The reply pairs the error with a non-null return value. Null afterwards shows that the library
  // discards what the service returned when the status is negative.
  s.fake->script("getBitfileContents", Reply().status(-61024).returns(kUntouchedText));
  EXPECT_STATUS(-61024, KavrelDll_GetBitfileContents(s.handle, &contents));
  EXPECT_EQ(nullptr, contents);

  // Once a session table exists, a handle that is not valid clears the output. Without a table, as
  // in the test above, the same status leaves the output as it was.
  contents = kUntouchedText;
  EXPECT_STATUS(kStatusInvalidSession,
                KavrelDll_GetBitfileContents(staleHandleOf(s.handle), &contents));
  EXPECT_EQ(nullptr, contents);
}

TEST_F(BitfileTest, WithoutBitstreamClearsOnlyItsSecondOutputOnFailure) {
  const OpenedSession s = openSession();
  unsigned char first[16];
  std::memset(first, 0x5A, sizeof first);
  uint32_t second = kUntouched;

  // The scripted number reaches the caller through the second pointer. The address checks that
  // follow show that both of the caller's buffers go to the service directly, with no copy in
  // between.
  s.fake->script("getBitfileWithoutBitstream", Reply().outU32(321));
  ASSERT_STATUS(kStatusSuccess, KavrelDll_GetBitfileWithoutBitstream(s.handle, first, &second));
  EXPECT_EQ(321u, second);
  const RecordedCall call = s.fake->lastCall("getBitfileWithoutBitstream");
  EXPECT_EQ(static_cast<const void*>(first), call.p("first"));
  EXPECT_EQ(static_cast<const void*>(&second), call.p("second"));

  second = kUntouched;
  // Neither kUntouched nor the scripted 321 is 0, so the 0 expected below can only have been
  // stored by the library.
  s.fake->script("getBitfileWithoutBitstream", Reply().status(-61024).outU32(321));
  EXPECT_STATUS(-61024, KavrelDll_GetBitfileWithoutBitstream(s.handle, first, &second));
  EXPECT_EQ(0u, second);
  // The first buffer has no length argument, so the library has no size by which to clear it; its
  // 0x5A fill must survive the failure.
  for (unsigned char b : first) ASSERT_EQ(0x5A, b) << "the first output was written";
}

// The buffers are filled once and compared only after all three calls. The pattern must therefore
// outlast the successful call too, which works because that call has no scripted output.
TEST_F(BitfileTest, SignatureWritesNothingOnFailure) {
  const OpenedSession s = openSession();
  unsigned char first[16];
  unsigned char second[16];
  std::memset(first, 0x5A, sizeof first);
  std::memset(second, 0x5A, sizeof second);
  ASSERT_STATUS(kStatusSuccess, KavrelDll_GetBitfileSignature(s.handle, first, second));
  const RecordedCall call = s.fake->lastCall("getBitfileSignature");
  EXPECT_EQ(static_cast<const void*>(first), call.p("first"));
  EXPECT_EQ(static_cast<const void*>(second), call.p("second"));

  s.fake->script("getBitfileSignature", Reply().status(-61024));
  EXPECT_STATUS(-61024, KavrelDll_GetBitfileSignature(s.handle, first, second));
  EXPECT_STATUS(kStatusInvalidSession,
                KavrelDll_GetBitfileSignature(staleHandleOf(s.handle), first, second));
  for (size_t k = 0; k < sizeof first; ++k) {
    ASSERT_EQ(0x5A, first[k]) << k;
    ASSERT_EQ(0x5A, second[k]) << k;
  }
}

// Covers a plain handle, where the FIFO number goes through as given, and a resource-flagged one,
// where it is an index into the handle's resource list. In both cases a failure must leave 0 in
// the output.
TEST_F(BitfileTest, PeerToPeerEndpointTranslatesItsFifoAndZeroesOnFailure) {
  const OpenedSession plain = openSession();
  uint32_t endpoint = kUntouched;
  plain.fake->script("getPeerToPeerFifoEndpoint", Reply().outU32(0xE0));
  ASSERT_STATUS(kStatusSuccess,
                KavrelDll_GetPeerToPeerFifoEndpoint(plain.handle, 0x80000006u, &endpoint));
  EXPECT_EQ(0xE0u, endpoint);
  RecordedCall call = plain.fake->lastCall("getPeerToPeerFifoEndpoint");
  EXPECT_EQ(0x80000006u, call.u("fifo"));
  EXPECT_EQ(static_cast<const void*>(&endpoint), call.p("endpoint"));

  endpoint = kUntouched;
  plain.fake->script("getPeerToPeerFifoEndpoint", Reply().status(-61024).outU32(0xE0));
  EXPECT_STATUS(-61024, KavrelDll_GetPeerToPeerFifoEndpoint(plain.handle, 6, &endpoint));
  EXPECT_EQ(0u, endpoint);

  // The 0x4000 attribute makes the handle resource-flagged. The resource is registered first and
  // its index then looked up by name, because the index is what the endpoint call takes: the
  // service must see 0x80000019, not the index.
  const OpenedSession r = openSession(3, 0x4000);
  const char* names[] = {"rio:fifo:p2p"};
  const uint32_t values[] = {0x80000019u};
  const int32_t flags[] = {1};
  ASSERT_STATUS(kStatusSuccess, KavrelDll_AddResources(r.handle, names, values, flags, 1));
  int32_t index = -1;
  ASSERT_STATUS(kStatusSuccess, KavrelDll_GetResourceIndex(names[0], &index));
  ASSERT_STATUS(kStatusSuccess, KavrelDll_GetPeerToPeerFifoEndpoint(
                                    r.handle, static_cast<uint32_t>(index), &endpoint));
  EXPECT_EQ(0x80000019u, r.fake->lastCall("getPeerToPeerFifoEndpoint").u("fifo"));

  // An index that names nothing fails before the service and zeroes the output.
  endpoint = kUntouched;
  // The successful call above is already recorded, so the proof that index 50 stopped early is an
  // unchanged count, not a count of 0.
  const size_t before = r.fake->count("getPeerToPeerFifoEndpoint");
  EXPECT_STATUS(kStatusInternalError, KavrelDll_GetPeerToPeerFifoEndpoint(r.handle, 50, &endpoint));
  EXPECT_EQ(0u, endpoint);
  EXPECT_EQ(before, r.fake->count("getPeerToPeerFifoEndpoint"));
}

// The private calls translate nothing, also on a resource-flagged handle whose
// list would turn these values into something else.
TEST_F(BitfileTest, PrivateCallsPassTheirValuesUnchanged) {
  const OpenedSession r = openSession(0, 0x4000);
  const char* names[] = {"rio:reg:zero"};
  const uint32_t values[] = {0x99};
  const int32_t flags[] = {0};
  ASSERT_STATUS(kStatusSuccess, KavrelDll_AddResources(r.handle, names, values, flags, 1));

  // Six different values, so that swapped arguments show as well as altered ones. Masking to 31
  // bits would turn 0x80000000 into 0, and on a 64-bit build a cut to 32 bits would change
  // UINTPTR_MAX.
  const uintptr_t v[] = {0, 0x80000000u, UINTPTR_MAX, 7, reinterpret_cast<uintptr_t>(names), 1};
  ASSERT_STATUS(kStatusSuccess, KavrelDll_FindRegisterPrivate(r.handle, v[0], v[1], v[2]));
  ASSERT_STATUS(kStatusSuccess, KavrelDll_FindFifoPrivate(r.handle, v[3], v[4], v[5]));
  ASSERT_STATUS(kStatusSuccess,
                KavrelDll_ClientFunctionCall(r.handle, v[0], v[1], v[2], v[3], v[4], v[5]));

  RecordedCall call = r.fake->lastCall("findRegisterPrivate");
  EXPECT_EQ(v[0], call.u("a"));
  EXPECT_EQ(v[1], call.u("b"));
  EXPECT_EQ(v[2], call.u("c"));
  call = r.fake->lastCall("findFifoPrivate");
  EXPECT_EQ(v[3], call.u("a"));
  EXPECT_EQ(v[4], call.u("b"));
  EXPECT_EQ(v[5], call.u("c"));
  call = r.fake->lastCall("clientFunctionCall");
  const char* argNames[] = {"a", "b", "c", "d", "e", "f"};
  for (size_t k = 0; k < 6; ++k) EXPECT_EQ(v[k], call.u(argNames[k])) << argNames[k];

  // The private calls share the usual status rules: a negative code is returned as it is, the
  // positive warning 61500 becomes success, and an invalid-argument exception from the service
  // becomes kStatusInvalidParameter instead of leaving the library.
  r.fake->script("findRegisterPrivate", Reply().status(-61024));
  EXPECT_STATUS(-61024, KavrelDll_FindRegisterPrivate(r.handle, 0, 0, 0));
  r.fake->script("findFifoPrivate", Reply().status(61500));
  EXPECT_STATUS(kStatusSuccess, KavrelDll_FindFifoPrivate(r.handle, 0, 0, 0));
  r.fake->script("clientFunctionCall", Reply().throws(Throw::kInvalidArgument));
  EXPECT_STATUS(kStatusInvalidParameter, KavrelDll_ClientFunctionCall(r.handle, 0, 0, 0, 0, 0, 0));
}

}  // namespace
}  // namespace kavrel_test
