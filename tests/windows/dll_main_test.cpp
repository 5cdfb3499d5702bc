// Loading Kavrel.dll asks Windows not to call it for every thread that starts or
// ends. Windows honours the request unless the DLL has static thread-local
// storage (a TLS directory in its image): then the DLL is called for each thread.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "support/environment.h"

namespace {

// Whether the PE image in the file at path has a TLS directory.
bool hasTlsDirectory(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto word = [&](size_t at) -> uint32_t {
    uint32_t v = 0;
    if (at + 4 <= image.size()) std::memcpy(&v, image.data() + at, 4);
    return v;
  };
  const size_t optional = word(0x3C) + 24;
  const bool plus = (word(optional) & 0xFFFF) == 0x20B;
  // The TLS entry is the data directory's tenth, 8 bytes each.
  const size_t directories = optional + (plus ? 112 : 96);
  return word(directories + 9 * 8) != 0 && word(directories + 9 * 8 + 4) != 0;
}

TEST(DllMain, NoThreadReachesTheEntryPointWhereWindowsHonoursTheRequest) {
  HMODULE probe = LoadLibraryW(kavrel_test::wideText(KAVREL_DLL_MAIN_PROBE).c_str());
  ASSERT_NE(nullptr, probe) << GetLastError();
  const auto disabled = reinterpret_cast<int (*)()>(
      reinterpret_cast<void*>(GetProcAddress(probe, "probe_threadCallsDisabled")));
  const auto calls = reinterpret_cast<unsigned (*)()>(
      reinterpret_cast<void*>(GetProcAddress(probe, "probe_threadCalls")));
  ASSERT_TRUE(disabled && calls);

  for (int i = 0; i < 4; ++i) std::thread([] {}).join();
  std::printf("the request was %s; %u thread notifications reached the DLL\n",
              disabled() ? "granted" : "declined", calls());
  if (disabled()) {
    EXPECT_EQ(0u, calls()) << "threads reached the entry point after the request was granted";
  } else {
    // Declined: only a DLL with static TLS may be, and its threads then do reach it.
    EXPECT_TRUE(hasTlsDirectory(KAVREL_DLL_MAIN_PROBE))
        << "the request was declined for a DLL without static TLS";
    EXPECT_GE(calls(), 8u) << "each start and end of the 4 threads";
  }
  EXPECT_TRUE(FreeLibrary(probe));
}

// Kavrel.dll and the probe are linked alike: what holds for one holds for the other.
TEST(DllMain, KavrelDllAndTheProbeAgreeOnStaticStorage) {
  EXPECT_EQ(hasTlsDirectory(KAVREL_SHARED_LIBRARY), hasTlsDirectory(KAVREL_DLL_MAIN_PROBE));
}

}  // namespace
