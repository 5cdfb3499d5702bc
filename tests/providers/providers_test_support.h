// What the router's tests share: a targets configuration in force for a scope,
// the driver-shaped provider's folder, and which libraries the process loaded.
#pragma once

#include <link.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "digest/sha256.h"
#include "support/environment.h"
#include "support/temp_folder.h"

namespace kavrel_test {

// A targets configuration of that text, in a file of its own, in force while it
// lives; with no text, no configuration at all (not even a default file).
class Configured {
 public:
  explicit Configured(const char* text) {
    setEnv("XDG_CONFIG_HOME", folder_.path());
    if (text == nullptr) {
      unsetEnv("KAVREL_TARGETS_CONFIG");
      return;
    }
    std::ofstream(path()) << text;
    setEnv("KAVREL_TARGETS_CONFIG", path());
  }
  explicit Configured(const std::string& text) : Configured(text.c_str()) {}
  ~Configured() { unsetEnv("KAVREL_TARGETS_CONFIG"); }
  Configured(const Configured&) = delete;
  Configured& operator=(const Configured&) = delete;

  std::string path() const { return folder_.file("targets.json"); }

 private:
  TempFolder folder_;
};

// Whether the process has loaded a library of that file name.
inline bool libraryLoaded(const std::string& file) {
  struct Search {
    std::string suffix;
    bool found = false;
  } search{"/" + file};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* context) {
        auto* s = static_cast<Search*>(context);
        const size_t n = std::strlen(info->dlpi_name);
        if (n >= s->suffix.size() &&
            s->suffix.compare(0, std::string::npos, info->dlpi_name + n - s->suffix.size()) == 0)
          s->found = true;
        return 0;
      },
      &search);
  return search.found;
}

// The lowercase hexadecimal sha256 of a file's bytes.
inline std::string sha256OfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  kavrel_digest::Sha256 hash;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
    hash.update(reinterpret_cast<const unsigned char*>(buffer), static_cast<size_t>(in.gcount()));
  uint8_t digest[32];
  hash.finish(digest);
  return kavrel_digest::hex(digest);
}

// A route of names to the driver made of the test double, with its folder
// trusted or not.
inline std::string driverRoute(const std::string& names, const std::string& pins = "") {
  return R"({"provider": "driver", "names": [)" + names + R"(], "folder": ")" +
         KAVREL_TEST_DRIVER_FOLDER + "\"" + (pins.empty() ? "" : R"(, "sha256": )" + pins) + "}";
}

}  // namespace kavrel_test
