// Running out of memory while a bitfile is read: the check fails with
// kSimStatusOutOfMemory and leaves a sentence that says so, not an empty one or
// the sentence of an earlier failure.
//
// Only allocations made before the bitfile's JSON tree exists are failed here:
// the JSON library's own clean-up of a tree allocates, so a failure there cannot
// be unwound at all.
#include <cstring>

#include "sim_test_support.h"
#include "tests/support/allocation_faults.h"

namespace {

using namespace simtest;
using kavrel_test::FaultMode;

TEST(SimBitfileMemory, AFailedAllocationGivesOutOfMemoryWithASentence) {
  // A long path, so that even its copy is an allocation.
  const std::string path =
      writeFile("a-bitfile-with-a-name-long-enough-to-be-allocated.json", bitfileText(""));
  for (FaultMode mode : {FaultMode::kOnce, FaultMode::kFromThenOn}) {
    ASSERT_CODE(kSimStatusBitfileNotFound, kavrelsim_checkBitfile("/no/such/bitfile.json"));
    kavrel_test::armAllocationFault(1, mode);
    const int32_t code = kavrelsim_checkBitfile(path.c_str());
    const kavrel_test::AllocationCount count = kavrel_test::disarmAllocationFault();
    ASSERT_GE(count.injected, 1u);
    EXPECT_CODE(kSimStatusOutOfMemory, code);
    EXPECT_NE(nullptr, std::strstr(kavrelsim_lastErrorText(), "out of memory"))
        << "\"" << kavrelsim_lastErrorText() << "\"";
  }
  EXPECT_CODE(0, kavrelsim_checkBitfile(path.c_str()));
}

}  // namespace
