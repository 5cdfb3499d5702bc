// The registry's index by hash: every name it holds is found, every name it was
// told to forget is not, through growth and through removals from the middle of
// runs of neighbouring slots.
#include "kavrel/name_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace kavrel_test {
namespace {

using Names = std::map<std::string, int, std::less<>>;
using Index = trevo::NameIndex<Names::iterator>;

void add(Names& names, Index& index, const std::string& name) {
  index.reserveOneMore();
  index.insert(names.emplace(name, 0).first);
}

void remove(Names& names, Index& index, const std::string& name) {
  index.erase(name);
  names.erase(name);
}

// Every name of `all` is found exactly when it is held, at its own position.
void expectMatches(const Names& names, const Index& index, const std::vector<std::string>& all) {
  for (const std::string& name : all) {
    const Names::iterator* found = index.find(name);
    const bool held = names.count(name) != 0;
    ASSERT_EQ(found != nullptr, held) << name;
    if (held) {
      ASSERT_EQ((*found)->first, name);
    }
  }
}

// Random adds and removals, checked against the map after each round; small
// sizes keep the index nearly half full, where runs of occupied slots are long
// and a removal must move the later members of its run back.
TEST(NameIndex, FindsExactlyTheNamesHeldThroughAddsAndRemovals) {
  for (size_t size : {3u, 40u, 1000u}) {
    SCOPED_TRACE(size);
    std::vector<std::string> all;
    for (size_t i = 0; i < 2 * size; ++i) all.push_back("Res:" + std::to_string(i));
    Names names;
    Index index;
    std::mt19937 random(static_cast<unsigned>(size));
    for (int round = 0; round < 20; ++round) {
      std::shuffle(all.begin(), all.end(), random);
      for (size_t i = 0; i < size; ++i) {
        const std::string& name = all[i];
        if (names.count(name) != 0) {
          remove(names, index, name);
        } else {
          add(names, index, name);
        }
      }
      expectMatches(names, index, all);
    }
    // Emptied in a shuffled order, the index finds nothing; names added again
    // are found again.
    std::vector<std::string> held;
    for (const auto& [name, value] : names) held.push_back(name);
    std::shuffle(held.begin(), held.end(), random);
    for (const std::string& name : held) remove(names, index, name);
    expectMatches(names, index, all);
    for (const std::string& name : held) add(names, index, name);
    expectMatches(names, index, all);
  }
}

TEST(NameIndex, ForgettingANameItDoesNotHoldChangesNothing) {
  Names names;
  Index index;
  EXPECT_EQ(index.find("x"), nullptr) << "an index that never grew";
  index.erase("x");
  add(names, index, "a");
  add(names, index, "");
  index.erase("b");
  expectMatches(names, index, {"a", "", "b"});
}

}  // namespace
}  // namespace kavrel_test
