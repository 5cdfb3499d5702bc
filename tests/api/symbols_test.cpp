// libKavrel.so exports exactly the functions of the public header's function
// list, and nothing else.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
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

#if defined(_WIN32)
// The names of the DLL's export table, read from the file: the table that a
// program's imports are resolved against, by name.
std::set<std::string> definedDynamicSymbols(const std::string& library) {
  std::set<std::string> names;
  std::ifstream in(library, std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto word = [&](size_t at) -> uint32_t {
    if (at + 4 > image.size()) return 0;
    uint32_t v;
    std::memcpy(&v, image.data() + at, 4);
    return v;
  };
  const auto half = [&](size_t at) -> uint32_t { return word(at) & 0xFFFF; };
  const size_t pe = word(0x3C);
  if (image.size() < 0x40 || image.compare(0, 2, "MZ") != 0 || image.compare(pe, 4, "PE\0\0", 4))
    ADD_FAILURE() << library << " is no PE image";
  const size_t optional = pe + 24;
  const size_t sections = optional + half(pe + 20);
  // The data directories follow the optional header's fixed part, whose size
  // differs between PE32 (x86) and PE32+ (x64).
  const bool plus = half(optional) == 0x20B;
  const uint32_t exportRva = word(optional + (plus ? 112 : 96));
  // A virtual address of the image as an offset of the file.
  const auto offset = [&](uint32_t rva) -> size_t {
    for (uint32_t i = 0; i < half(pe + 6); ++i) {
      const size_t s = sections + i * 40;
      const uint32_t va = word(s + 12), size = word(s + 16), raw = word(s + 20);
      if (rva >= va && rva < va + size) return raw + (rva - va);
    }
    return image.size();
  };
  const size_t directory = offset(exportRva);
  const uint32_t count = word(directory + 24);
  const size_t namesAt = offset(word(directory + 32));
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = offset(word(namesAt + 4 * i));
    if (at >= image.size()) break;
    names.insert(std::string(image.c_str() + at));
  }
  return names;
}
#else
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
#endif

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
