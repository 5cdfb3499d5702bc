// libKavrel.so exports exactly the functions of the public header: every typed
// family in full, the named functions, and nothing else.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "kavrel/kavrel.h"

namespace {

std::set<std::string> expectedExports() {
  std::set<std::string> names = {
      "KavrelDll_Open",
      "KavrelDll_Close",
      "KavrelDll_Download",
      "KavrelDll_Run",
      "KavrelDll_Abort",
      "KavrelDll_Reset",
      "KavrelDll_GetFpgaViState",
      "KavrelDll_ReserveIrqContext",
      "KavrelDll_UnreserveIrqContext",
      "KavrelDll_WaitOnIrqs",
      "KavrelDll_AcknowledgeIrqs",
      "KavrelDll_ConfigureFifo",
      "KavrelDll_ConfigureFifo2",
      "KavrelDll_StartFifo",
      "KavrelDll_StopFifo",
      "KavrelDll_CommitFifoConfiguration",
      "KavrelDll_ReadFifoComposite",
      "KavrelDll_WriteFifoComposite",
      "KavrelDll_AcquireFifoReadElementsComposite",
      "KavrelDll_AcquireFifoWriteElementsComposite",
      "KavrelDll_ReleaseFifoElements",
      "KavrelDll_GetBitfileContents",
      "KavrelDll_GetBitfileWithoutBitstream",
      "KavrelDll_GetBitfileSignature",
      "KavrelDll_FindRegisterPrivate",
      "KavrelDll_FindFifoPrivate",
      "KavrelDll_ClientFunctionCall",
      "KavrelDll_GetPeerToPeerFifoEndpoint",
      "KavrelDll_OpenResource",
      "KavrelDll_AddResources",
      "KavrelDll_GetResourceIndex",
      "KavrelDll_ReleaseResourceIndex",
      "KavrelDll_GetResourceName",
      "KavrelDll_GetSessionIndexes",
  };
#define KAVREL_TEST_TYPED_NAMES_(Name, CType)              \
  names.insert("KavrelDll_Read" #Name);                    \
  names.insert("KavrelDll_Write" #Name);                   \
  names.insert("KavrelDll_ReadArray" #Name);               \
  names.insert("KavrelDll_WriteArray" #Name);              \
  names.insert("KavrelDll_ReadFifo" #Name);                \
  names.insert("KavrelDll_WriteFifo" #Name);               \
  names.insert("KavrelDll_AcquireFifoReadElements" #Name); \
  names.insert("KavrelDll_AcquireFifoWriteElements" #Name);
  KAVREL_FOR_EACH_ELEMENT_TYPE(KAVREL_TEST_TYPED_NAMES_)
#undef KAVREL_TEST_TYPED_NAMES_
#define KAVREL_TEST_PROPERTY_NAMES_(Suffix, CType, code) \
  names.insert("KavrelDll_GetFifoProperty" #Suffix);     \
  names.insert("KavrelDll_SetFifoProperty" #Suffix);
  KAVREL_FOR_EACH_FIFO_PROPERTY_TYPE(KAVREL_TEST_PROPERTY_NAMES_)
#undef KAVREL_TEST_PROPERTY_NAMES_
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
