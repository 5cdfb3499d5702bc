// Indices for resource names: lowest free first, shared by equal names, freed by
// the last holder, reused in ascending order, and the diagnosis of an index that
// a session cannot translate.
#include "kavrel/resource_registry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core_test_util.h"
#include "support/status_assertions.h"

namespace kavrel_test {
namespace {

using trevo::ResourceRegistry;

std::string nameOrError(ResourceRegistry& registry, uint32_t index) {
  const char* name = "untouched";
  const int32_t code = raisedCode([&] { registry.nameOf(index, &name); });
  if (code != kStatusSuccess) {
    EXPECT_EQ(name, nullptr) << "a failed nameOf must leave NULL";
    return "error " + std::to_string(code);
  }
  return name;
}

TEST(ResourceRegistry, HandsOutIndicesInOrderAndKnowsTheirNames) {
  ResourceRegistry registry;
  EXPECT_EQ(registry.acquireIndex("alpha"), 0u);
  EXPECT_EQ(registry.acquireIndex("beta"), 1u);
  EXPECT_EQ(registry.acquireIndex("gamma"), 2u);
  EXPECT_EQ(nameOrError(registry, 0), "alpha");
  EXPECT_EQ(nameOrError(registry, 1), "beta");
  EXPECT_EQ(nameOrError(registry, 2), "gamma");
}

TEST(ResourceRegistry, NameOfAnIndexNobodyHoldsFailsAndStoresNull) {
  ResourceRegistry registry;
  const std::string error = "error " + std::to_string(kStatusInternalError);
  EXPECT_EQ(nameOrError(registry, 0), error);
  registry.acquireIndex("a");
  EXPECT_EQ(nameOrError(registry, 1), error);
  EXPECT_EQ(nameOrError(registry, ResourceRegistry::kLastIndex), error);
  EXPECT_EQ(nameOrError(registry, 0xFFFFFFFFu), error);
  registry.releaseIndex("a");
  EXPECT_EQ(nameOrError(registry, 0), error);
}

TEST(ResourceRegistry, EqualNamesShareAnIndexUntilTheLastHolderReleases) {
  ResourceRegistry registry;
  EXPECT_EQ(registry.acquireIndex("shared"), 0u);
  EXPECT_EQ(registry.acquireIndex("shared"), 0u);
  const char* text = nullptr;
  registry.nameOf(0, &text);

  registry.releaseIndex("shared");
  EXPECT_STREQ(text, "shared") << "the text must stay valid while a holder remains";
  EXPECT_EQ(registry.acquireIndex("other"), 1u);

  registry.releaseIndex("shared");
  EXPECT_EQ(nameOrError(registry, 0), "error " + std::to_string(kStatusInternalError));
  EXPECT_EQ(registry.acquireIndex("third"), 0u);
}

TEST(ResourceRegistry, CaseMattersAndTheEmptyTextIsAName) {
  ResourceRegistry registry;
  EXPECT_EQ(registry.acquireIndex("Name"), 0u);
  EXPECT_EQ(registry.acquireIndex("name"), 1u);
  EXPECT_EQ(registry.acquireIndex("NAME"), 2u);
  EXPECT_EQ(registry.acquireIndex(""), 3u);
  EXPECT_EQ(registry.acquireIndex("\xC3\xA9t\xC3\xA9"), 4u);
  EXPECT_EQ(registry.acquireIndex("\xFF"), 5u);
  EXPECT_EQ(registry.acquireIndex(""), 3u);
  EXPECT_EQ(registry.acquireIndex("name"), 1u);
  EXPECT_EQ(nameOrError(registry, 3), "");
  EXPECT_EQ(nameOrError(registry, 5), "\xFF");
}

TEST(ResourceRegistry, ReleasingUnknownOrAlreadyReleasedNamesIsHarmless) {
  ResourceRegistry registry;
  registry.releaseIndex("never");
  EXPECT_EQ(registry.acquireIndex("a"), 0u);
  EXPECT_EQ(registry.acquireIndex("b"), 1u);
  registry.releaseIndex("a");
  registry.releaseIndex("a");  // once too often: index 0 must not be freed twice
  registry.releaseIndex("");
  EXPECT_EQ(registry.acquireIndex("c"), 0u);
  EXPECT_EQ(registry.acquireIndex("d"), 2u);
  EXPECT_EQ(nameOrError(registry, 1), "b");
}

// Names with indices 0 to held-1 are acquired, some are released in the given
// order, and the next new names must get the listed indices: the free list keeps
// its intervals ascending and merges neighbours.
struct ReuseCase {
  const char* what;
  uint32_t held;
  std::vector<uint32_t> released;
  std::vector<uint32_t> next;
};

void PrintTo(const ReuseCase& c, std::ostream* os) {
  *os << c.what;
}

class RegistryReuse : public testing::TestWithParam<ReuseCase> {};

TEST_P(RegistryReuse, NextNamesGetTheLowestFreeIndices) {
  const ReuseCase& c = GetParam();
  ResourceRegistry registry;
  for (uint32_t i = 0; i < c.held; ++i) {
    ASSERT_EQ(registry.acquireIndex("held" + std::to_string(i)), i);
  }
  for (uint32_t i : c.released) registry.releaseIndex("held" + std::to_string(i));
  std::vector<uint32_t> got;
  for (size_t k = 0; k < c.next.size(); ++k) {
    got.push_back(registry.acquireIndex("new" + std::to_string(k)));
  }
  EXPECT_EQ(got, c.next);
}

INSTANTIATE_TEST_SUITE_P(
    ResourceRegistry, RegistryReuse,
    testing::Values(
        // One interval from 0 again, so the next four are 0 to 3.
        ReuseCase{"Release1Then0Then2", 3, {1, 0, 2}, {0, 1, 2, 3}},
        ReuseCase{"Release0Then1Then2", 3, {0, 1, 2}, {0, 1, 2, 3}},
        ReuseCase{"Release2Then1Then0", 3, {2, 1, 0}, {0, 1, 2, 3}},
        ReuseCase{"Release0Then2Then1", 3, {0, 2, 1}, {0, 1, 2, 3}},
        ReuseCase{"Release1And3", 5, {1, 3}, {1, 3, 5}},
        ReuseCase{"Release3And1", 5, {3, 1}, {1, 3, 5}},
        ReuseCase{"ReleaseTheLastOne", 5, {4}, {4, 5}},
        ReuseCase{"ReleaseTheFirstOne", 5, {0}, {0, 5}},
        ReuseCase{"HolesMergeFromBothSides", 7, {1, 5, 3, 2, 4}, {1, 2, 3, 4, 5, 7}},
        ReuseCase{"HoleNextToTheOpenEnd", 6, {3, 5, 4}, {3, 4, 5, 6}}),
    [](const testing::TestParamInfo<ReuseCase>& info) { return info.param.what; });

// 500,001 indices exist (0 to 500000). With all of them held a new name fails,
// while a name that is already registered can still be acquired again.
TEST(ResourceRegistry, ExhaustionRefusesNewNamesOnly) {
  ResourceRegistry registry;
  for (uint32_t i = 0; i <= ResourceRegistry::kLastIndex; ++i) {
    const uint32_t index = registry.acquireIndex(std::to_string(i));
    if (index != i) {
      ADD_FAILURE() << "name " << i << " got index " << index;
      return;
    }
  }
  EXPECT_STATUS(kStatusInternalError, raisedCode([&] { registry.acquireIndex("one too many"); }));
  EXPECT_EQ(registry.acquireIndex("1234"), 1234u);
  EXPECT_EQ(registry.acquireIndex("500000"), 500000u);
  EXPECT_STATUS(kStatusInternalError, raisedCode([&] { registry.acquireIndex("still too many"); }));

  // The free list was emptied completely; a release starts it again.
  registry.releaseIndex("77");
  EXPECT_EQ(registry.acquireIndex("one too many"), 77u);
  registry.releaseIndex("500000");
  EXPECT_EQ(nameOrError(registry, 500000), "500000") << "a second holder remains";
  registry.releaseIndex("500000");
  EXPECT_EQ(registry.acquireIndex("last"), 500000u);
}

// What a translation reports for an index that is not in the session's list.
// Names split at ':' unless the ':' follows a backslash; only a name of exactly
// three non-empty parts is diagnosed further, by the names sharing its first two.
struct DiagnosisCase {
  const char* what;
  std::vector<const char*> others;  // registered besides the name asked about
  const char* name;
  int32_t expected;
};

void PrintTo(const DiagnosisCase& c, std::ostream* os) {
  *os << c.what;
}

class RegistryDiagnosis : public testing::TestWithParam<DiagnosisCase> {};

TEST_P(RegistryDiagnosis, RaisesTheCodeOfTheCase) {
  const DiagnosisCase& c = GetParam();
  ResourceRegistry registry;
  for (const char* other : c.others) registry.acquireIndex(other);
  const uint32_t index = registry.acquireIndex(c.name);
  EXPECT_STATUS(c.expected, raisedCode([&] { registry.diagnoseUntranslatable(index); }));
  // The diagnosis releases the registry's lock on the way out.
  EXPECT_EQ(registry.acquireIndex(c.name), index);
}

INSTANTIATE_TEST_SUITE_P(
    ResourceRegistry, RegistryDiagnosis,
    testing::Values(
        DiagnosisCase{"AloneInTheProcess", {}, "A:B:C", kStatusResourceNotInSession},
        DiagnosisCase{"SiblingSharesThePrefix", {"A:B:D"}, "A:B:C", kStatusResourcePrefixShared},
        DiagnosisCase{
            "SiblingIsOrderedAfter", {"Z", "A:B:Z"}, "A:B:C", kStatusResourcePrefixShared},
        DiagnosisCase{"TwoPartNameSharesThePrefix", {"A:B"}, "A:B:C", kStatusResourcePrefixShared},
        DiagnosisCase{
            "LongerNameSharesThePrefix", {"A:B:C:D"}, "A:B:C", kStatusResourcePrefixShared},
        DiagnosisCase{"OnePartNameNeverMatches", {"A", "AB"}, "A:B:C", kStatusResourceNotInSession},
        DiagnosisCase{"OnlyTheFirstPartShared", {"A:X:C"}, "A:B:C", kStatusResourceNotInSession},
        DiagnosisCase{
            "PartsCompareWithCase", {"a:B:C", "A:b:C"}, "A:B:C", kStatusResourceNotInSession},
        DiagnosisCase{
            "EscapedColonStaysInItsPart", {"A\\:X:B:Z"}, "A\\:X:B:C", kStatusResourcePrefixShared},
        DiagnosisCase{
            "EscapedColonIsNotUnescaped", {"A:X:B:Z"}, "A\\:X:B:C", kStatusResourceNotInSession},
        DiagnosisCase{"TwoParts", {"A:B:D"}, "A:B", kStatusInternalError},
        DiagnosisCase{"FourParts", {"A:B:D"}, "A:B:C:D", kStatusInternalError},
        DiagnosisCase{"OnePart", {}, "ABC", kStatusInternalError},
        DiagnosisCase{"EmptyMiddlePart", {"A::D"}, "A::C", kStatusInternalError},
        DiagnosisCase{"EmptyFirstPart", {":B:D"}, ":B:C", kStatusInternalError},
        DiagnosisCase{"EmptyLastPart", {"A:B:D"}, "A:B:", kStatusInternalError},
        DiagnosisCase{"EscapedColonLeavesTwoParts", {"A:B:D"}, "A\\:B:C", kStatusInternalError},
        DiagnosisCase{"EmptyName", {}, "", kStatusInternalError}),
    [](const testing::TestParamInfo<DiagnosisCase>& info) { return info.param.what; });

TEST(ResourceRegistry, DiagnosisOfAnIndexNobodyHoldsIsAnInternalError) {
  ResourceRegistry registry;
  registry.acquireIndex("A:B:C");
  EXPECT_STATUS(kStatusInternalError, raisedCode([&] { registry.diagnoseUntranslatable(1); }));
  registry.releaseIndex("A:B:C");
  EXPECT_STATUS(kStatusInternalError, raisedCode([&] { registry.diagnoseUntranslatable(0); }));
}

}  // namespace
}  // namespace kavrel_test
