// A folder made for one test (or one process) and removed with everything in it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace kavrel_test {

class TempFolder {
 public:
  // A new folder named prefix-XXXXXX inside parent, the system's temporary folder
  // unless given. Throws when it cannot be made, so no test writes elsewhere.
  explicit TempFolder(
      const std::string& prefix = "kavrel-test",
      const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
    std::string pattern = (parent / std::filesystem::u8path(prefix + "-XXXXXX")).u8string();
#if defined(_WIN32)
    // No mkdtemp: a random name, made only if nothing has it yet.
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      std::string name = pattern;
      for (size_t i = name.size() - 6; i < name.size(); ++i)
        name[i] = "abcdefghijklmnopqrstuvwxyz0123456789"[random() % 36];
      std::error_code ec;
      if (std::filesystem::create_directory(std::filesystem::u8path(name), ec)) path_ = name;
    }
    if (path_.empty()) throw std::runtime_error("cannot make a temporary folder like " + pattern);
#else
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot make a temporary folder like " + pattern);
    }
    path_ = pattern;
#endif
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::u8path(path_), ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const {
    return path_;
  }
  std::string file(const std::string& name) const {
    return path_ + "/" + name;
  }

 private:
  std::string path_;
};

}  // namespace kavrel_test
