// Unloading the library tears down its process-wide objects without calling any
// service, and a fresh load starts uninitialised.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "kavrel/kavrel.h"
#include "support/dynamic_library.h"
#include "support/fake_services_fixture.h"

namespace kavrel_test {
namespace {

// The entry points of one loaded copy of the library.
struct LoadedLibrary {
  // Null when dlopen failed; the function pointers below then stay null as well, so a test must
  // check the handle before it calls through them.
  void* handle = nullptr;
  decltype(&KavrelDll_Open) open = nullptr;
  decltype(&KavrelDll_ReadU32) readU32 = nullptr;
  decltype(&KavrelDll_GetResourceIndex) getResourceIndex = nullptr;
};

template <typename F>
F symbol(void* handle, const char* name) {
  void* s = librarySymbol(handle, name);
  EXPECT_NE(s, nullptr) << name << ": " << libraryError();
  return reinterpret_cast<F>(s);
}

LoadedLibrary load() {
  LoadedLibrary lib;
  lib.handle = openLibrary(KAVREL_WITH_DOUBLE_PATH);
  EXPECT_NE(lib.handle, nullptr) << libraryError();
  if (lib.handle == nullptr) return lib;
  lib.open = symbol<decltype(lib.open)>(lib.handle, "KavrelDll_Open");
  lib.readU32 = symbol<decltype(lib.readU32)>(lib.handle, "KavrelDll_ReadU32");
  lib.getResourceIndex =
      symbol<decltype(lib.getResourceIndex)>(lib.handle, "KavrelDll_GetResourceIndex");
  return lib;
}

bool isLoaded() {
  return isLibraryLoaded(KAVREL_WITH_DOUBLE_PATH);
}

class Unload : public FakeServicesTest {};

TEST_F(Unload, TearsDownWithoutCallingServicesAndReloadsUninitialised) {
  ASSERT_FALSE(isLoaded());
  LoadedLibrary lib = load();
  ASSERT_NE(lib.handle, nullptr);

  uint32_t value = 0;
  EXPECT_STATUS(kStatusInvalidSession, lib.readU32(0x00010001u, 0, &value));
  int32_t index = -1;
  ASSERT_STATUS(kStatusSuccess, lib.getResourceIndex("before", &index));
  EXPECT_EQ(index, 0);
  const auto fake = fakes().prepareSession(3);
  KavrelSession session = 0;
  ASSERT_STATUS(kStatusSuccess, lib.open("fake.bitfile", nullptr, "fake0", 0, &session));
  fake->script("readU32", Reply().returns(42u));
  ASSERT_STATUS(kStatusSuccess, lib.readU32(session, 4, &value));
  EXPECT_EQ(value, 42u);

  const size_t callsBeforeUnload = fakes().calls().size();
  ASSERT_TRUE(closeLibrary(lib.handle)) << libraryError();
  EXPECT_FALSE(isLoaded()) << "the library stayed in memory after it was closed";
  EXPECT_EQ(fakes().calls().size(), callsBeforeUnload) << fakes().describeCalls();
  // The open session was neither closed nor released.
  EXPECT_EQ(fake->state(), FakeFpgaSession::State::kHeld);
  EXPECT_EQ(fakes().count("trevodevenum_finalize"), 0u);

  LoadedLibrary fresh = load();
  ASSERT_NE(fresh.handle, nullptr);
  EXPECT_STATUS(kStatusInvalidSession, fresh.readU32(session, 4, &value));
  EXPECT_EQ(fakes().count("trevodevenum_initialize"), 1u) << "a session call initialised";
  // A new registry: the name from before is forgotten and index 0 is free again.
  ASSERT_STATUS(kStatusSuccess, fresh.getResourceIndex("after", &index));
  EXPECT_EQ(index, 0);
  EXPECT_EQ(fakes().count("trevodevenum_initialize"), 2u);
  EXPECT_TRUE(closeLibrary(fresh.handle));
  EXPECT_FALSE(isLoaded());
}

}  // namespace
}  // namespace kavrel_test
