// Helpers for the tests of model plugins: a temporary folder that holds a bitfile
// and the plugin libraries it names, the probe model's own functions, and sessions
// opened through libKavrel.so.
#pragma once

#include <stdlib.h>
#if defined(_WIN32)
#include <windows.h>

// After windows.h, which it builds on.
#include <tlhelp32.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "kavrel/kavrel.h"
#include "kavrel_sim/kavrel_sim_plugin.h"
#include "library_session.h"
#include "sim_test_support.h"
#include "support/dynamic_library.h"
#include "support/environment.h"
#include "support/temp_folder.h"

namespace plugintest {

namespace fs = std::filesystem;

inline const fs::path kModels = KAVREL_TEST_MODELS;
// What separates the folders of KAVREL_TRUSTED_PLUGIN_DIRS.
#if defined(_WIN32)
inline const std::string kListSeparator = ";";
#else
inline const std::string kListSeparator = ":";
#endif

// A folder of this process that every test trusts for plugins: the folders of
// the tests are made inside it. The variable is set once, before any session
// reads it; the example's build folder is trusted too, where it is built.
inline const fs::path& trustedRoot() {
  struct Root {
    kavrel_test::TempFolder folder{"kavrel-plugin-test"};
    fs::path path = folder.path();
    Root() {
      std::string trusted = path.string();
#ifdef KAVREL_SUM_BITFILE
      trusted += kListSeparator + fs::path(KAVREL_SUM_BITFILE).parent_path().string();
#endif
      kavrel_test::setEnv("KAVREL_TRUSTED_PLUGIN_DIRS", trusted);
    }
  };
  static const Root root;
  return root.path;
}

// Makes the trusted root before main runs, so that no thread reads the
// environment while it is set.
inline const bool kTrustedRootMade = !trustedRoot().empty();

// A fresh folder, removed with everything in it at the end of the scope: inside
// the trusted root, or (untrusted) beside it.
class Folder {
 public:
  enum Trust { kTrusted, kUntrusted };
  explicit Folder(Trust trust = kTrusted)
      : folder_(trust == kTrusted ? kavrel_test::TempFolder("test", trustedRoot())
                                  : kavrel_test::TempFolder("kavrel-plugin-untrusted")),
        path_(folder_.path()) {}
  const fs::path& path() const { return path_; }
  // Copies a test model (or any file) into the folder, or a folder below it.
  std::string copy(const fs::path& from, const std::string& to) const {
    const fs::path target = path_ / to;
    fs::create_directories(target.parent_path());
    fs::copy_file(from, target, fs::copy_options::overwrite_existing);
    return target.string();
  }
  std::string copyModel(const std::string& name, const std::string& to = "") const {
    return copy(kModels / (name + ".so"), to.empty() ? name + ".so" : to);
  }
  std::string write(const std::string& name, const std::string& text) const {
    const fs::path target = path_ / name;
    fs::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary) << text;
    return target.string();
  }

 private:
  kavrel_test::TempFolder folder_;
  fs::path path_;
};

// The probe's bitfile: Control (U32 control at 0), Echo (U32 indicator at 4), Ticks
// (U32 indicator at 8), In (U32, host to target, 0), Out (U32, target to host, 1),
// the interrupt Done (0); its model is the plugin named by library, with config.
inline constexpr uint32_t kControl = 0, kEcho = 4, kTicks = 8, kIn = 0, kOut = 1;
inline std::string probeBitfile(const std::string& config = "{}",
                                const std::string& library = "probe-model.so") {
  return R"({"format": "kavrel-sim-bitfile", "formatVersion": 1, "image": "probe",
    "signature": "9B0BE", "registers": [
      {"name": "Control", "offset": 0, "type": "U32", "kind": "control"},
      {"name": "Echo", "offset": 4, "type": "U32", "kind": "indicator"},
      {"name": "Ticks", "offset": 8, "type": "U32", "kind": "indicator"},
      {"name": "Flag", "offset": 12, "type": "Bool", "kind": "indicator"}],
    "fifos": [
      {"name": "In", "number": 0, "direction": "hostToTarget", "type": "U32", "depth": 256},
      {"name": "Out", "number": 1, "direction": "targetToHost", "type": "U32", "depth": 64}],
    "interrupts": [{"name": "Done", "number": 0}],
    "model": [{"kind": "plugin", "library": ")" +
         library + R"(", "config": )" + config + "}]}";
}
inline const std::string kProbeConfig =
    R"({"control": "Control", "echo": "Echo", "in": "In", "out": "Out", "ticks": "Ticks"})";

// The probe model's own functions, from the copy of the library at path (the one
// the bitfile names, so the one the simulated target loads). The library stays
// loaded while this object lives, so its counts outlive the image.
class Probe {
 public:
  explicit Probe(const std::string& path) {
    using kavrel_test::librarySymbol;
    handle_ = kavrel_test::openLibrary(path);
    EXPECT_NE(nullptr, handle_) << kavrel_test::libraryError();
    if (!handle_) return;
    count_ = reinterpret_cast<long (*)(const char*)>(librarySymbol(handle_, "probe_count"));
    events_ = reinterpret_cast<void (*)(char*, size_t)>(librarySymbol(handle_, "probe_events"));
    host_ = reinterpret_cast<const KavrelSimHost* (*)()>(librarySymbol(handle_, "probe_host"));
    port_ = reinterpret_cast<KavrelSimPort* (*)()>(librarySymbol(handle_, "probe_port"));
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;
  ~Probe() {
    if (handle_) kavrel_test::closeLibrary(handle_);
  }
  long count(const char* what) const { return count_ ? count_(what) : -1; }
  std::string events() const {
    char text[4096] = "";
    if (events_) events_(text, sizeof text);
    return text;
  }
  const KavrelSimHost* host() const { return host_ ? host_() : nullptr; }
  KavrelSimPort* port() const { return port_ ? port_() : nullptr; }

 private:
  void* handle_ = nullptr;
  long (*count_)(const char*) = nullptr;
  void (*events_)(char*, size_t) = nullptr;
  const KavrelSimHost* (*host_)() = nullptr;
  KavrelSimPort* (*port_)() = nullptr;
};

// Waits until done() holds, for at most a long while so that a fault cannot hang
// the test; returns done() at the end. Nothing is asserted about the time taken.
inline bool eventually(const std::function<bool()>& done) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The number of threads of the process.
inline size_t threadCount() {
  size_t n = 0;
#if defined(_WIN32)
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  THREADENTRY32 thread{};
  thread.dwSize = sizeof thread;
  for (BOOL more = Thread32First(snapshot, &thread); more; more = Thread32Next(snapshot, &thread))
    n += thread.th32OwnerProcessID == GetCurrentProcessId();
  CloseHandle(snapshot);
#else
  for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++n;
  }
#endif
  return n;
}

// The number of threads before the test starts any: a sanitizer's runtime starts a
// thread of its own with the process's first one, so one is started and joined first.
inline size_t threadCountAtRest() {
  std::thread([] {}).join();
  return threadCount();
}

}  // namespace plugintest
