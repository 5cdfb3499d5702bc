// Replays a fuzz target over its seeds and over the inputs that once crashed it,
// in every build: a fault the fuzzer found stays fixed. The target's checks
// abort on a broken invariant, which fails the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Defined by the targets that set something up once, as libFuzzer calls it.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

// Runs every file of the folder through the target; returns how many ran.
size_t replayFolder(const std::filesystem::path& folder) {
  static const bool initialized = [] {
    if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(nullptr, nullptr);
    return true;
  }();
  (void)initialized;
  if (!std::filesystem::is_directory(folder)) return 0;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    // Named before it runs: a crash ends the process before any report.
    std::fprintf(stderr, "replaying %s\n", file.string().c_str());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  return files.size();
}

TEST(KAVREL_FUZZ_SUITE, Seeds) {
  EXPECT_GT(replayFolder(KAVREL_FUZZ_SEEDS), 0u) << "no seeds in " << KAVREL_FUZZ_SEEDS;
}

TEST(KAVREL_FUZZ_SUITE, KeptCrashes) {
  replayFolder(KAVREL_FUZZ_CRASHES);
}

}  // namespace
