// libKavrel.so exports exactly the functions of the public header's function
// list, and nothing else.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "kavrel/kavrel.h"

namespace {

// Every function of the header's function list.
std::set<std::string> expectedExports() {
  std::set<std::string> names;
#define KAVREL_TEST_NAME_(Family, Name, Parameters) names.insert("KavrelDll_" #Name);
  KAVREL_FOR_EACH_FUNCTION(KAVREL_TEST_NAME_)
#undef KAVREL_TEST_NAME_
  return names;
}

// The defined symbols of the shared object's dynamic symbol table.
std::set<std::string> definedDynamicSymbols(const std::string& library) {
  const std::string command = "nm -D --defined-only '" + library + "' 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) ADD_FAILURE() << "cannot run " << command;
  std::set<std::string> symbols;
  if (!pipe) return symbols;
  std::string output;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
    output.append(buffer.data(), n);
  const int rc = pclose(pipe.release());
  EXPECT_EQ(rc, 0) << command << " failed:\n" << output;
  // Lines read "address type name"; the name is the last field.
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t space = line.find_last_of(' ');
    if (space == std::string::npos || space + 1 == line.size()) continue;
    std::string name = line.substr(space + 1);
    // A symbol version, if the linker added one, is not part of the name.
    const size_t at = name.find('@');
    if (at != std::string::npos) name.resize(at);
    symbols.insert(name);
  }
  return symbols;
}

TEST(Symbols, TheHeaderDeclaresOneHundredThirtyTwoExports) {
  EXPECT_EQ(expectedExports().size(), 132u);
}

TEST(Symbols, LibraryExportsExactlyThePublicFunctions) {
  const std::set<std::string> expected = expectedExports();
  const std::set<std::string> actual = definedDynamicSymbols(KAVREL_SHARED_LIBRARY);

  std::string missing, extra;
  for (const std::string& name : expected) {
    if (actual.count(name) == 0) missing += "\n  " + name;
  }
  for (const std::string& name : actual) {
    if (expected.count(name) == 0) extra += "\n  " + name;
  }
  EXPECT_TRUE(missing.empty()) << "not exported:" << missing;
  EXPECT_TRUE(extra.empty()) << "exported but not public:" << extra;
}

}  // namespace
