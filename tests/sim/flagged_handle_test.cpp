// A session handle with flag bits 12-15 set names the same session as the handle
// that was issued: callers set the resource flag themselves. Giving such a handle
// back through Close or an invalidating Download must give the issued handle back
// to the handle service, or its slot is lost for the life of the process.
#include <cstdint>

#include "kavrel/kavrel.h"
#include "kavrel_sim/kavrel_sim_faults.h"
#include "library_session.h"
#include "sim_test_support.h"
#include "trevodevenum/session_handle.h"

namespace {

using namespace simtest;

constexpr uint32_t kFlagBits[] = {0x1000, 0x2000, 0x4000, 0x8000, 0xF000};

TEST(SimFlaggedHandles, CloseThroughAFlaggedHandleGivesTheSlotBack) {
  for (uint32_t flag : kFlagBits) {
    SCOPED_TRACE(flag);
    Open first;
    ASSERT_CODE(0, first.status());
    const KavrelSession issued = first.handle();
    first.forget();
    ASSERT_CODE(0, KavrelDll_Close(issued | flag, 0));
    EXPECT_EQ(0u, kavrelsim_openHandleCount()) << "the handle service still holds the handle";

    Open next;
    ASSERT_CODE(0, next.status());
    EXPECT_EQ(trevo::handleSlot(issued), trevo::handleSlot(next.handle()))
        << "the next open takes the freed slot";
  }
}

TEST(SimFlaggedHandles, ALostDownloadThroughAFlaggedHandleReportsItsOwnError) {
  constexpr int32_t kInjected = -64077;
  Open s;
  ASSERT_CODE(0, s.status());
  const KavrelSession issued = s.handle();
  s.forget();
  ASSERT_CODE(0, kavrelsim_injectSessionLost(kInjected));
  EXPECT_CODE(kInjected, KavrelDll_Download(issued | 0x4000))
      << "the download's error, not the handle service's refusal of the flagged handle";
  EXPECT_CODE(kStatusInvalidSession, KavrelDll_Close(issued, 0)) << "the lost session is gone";
  EXPECT_EQ(0u, kavrelsim_openHandleCount());

  Open next;
  ASSERT_CODE(0, next.status());
  EXPECT_EQ(trevo::handleSlot(issued), trevo::handleSlot(next.handle()));
}

}  // namespace
