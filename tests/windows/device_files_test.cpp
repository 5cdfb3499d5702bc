// The simulated target on Windows reads bitfiles and configurations from regular
// files only, finds paths beyond ASCII, and loads a plugin only from a trusted
// folder that the plugin's real path lies in, belonging to its owner alone.
#include <windows.h>

// After windows.h, which they build on.
#include <aclapi.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "kavrel/kavrel.h"
#include "kavrel_sim/kavrel_sim.h"
#include "plugin_support.h"
#include "sim_test_support.h"
#include "support/environment.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using kavrel_test::setEnv;
using kavrel_test::unsetEnv;
using kavrel_test::wideText;

// The code and sentence of kavrelsim_checkBitfile(path), or a failure when the
// check waited on what path names instead of refusing it.
std::pair<int32_t, std::string> checkedWithin(const std::string& path) {
  auto checked = std::async(std::launch::async, [&] {
    const int32_t code = kavrelsim_checkBitfile(path.c_str());
    return std::make_pair(code, std::string(kavrelsim_lastErrorText()));
  });
  if (checked.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "the check of " << path << " waited";
    return {0, ""};
  }
  return checked.get();
}

// A named pipe with a server waiting at it, as a program of the user's could make.
class NamedPipe {
 public:
  NamedPipe()
      : name_("\\\\.\\pipe\\kavrel-test-" + std::to_string(GetCurrentProcessId())),
        server_(CreateNamedPipeW(wideText(name_).c_str(), PIPE_ACCESS_DUPLEX,
                                 PIPE_TYPE_BYTE | PIPE_NOWAIT, PIPE_UNLIMITED_INSTANCES, 4096, 4096,
                                 0, nullptr)) {
    EXPECT_NE(INVALID_HANDLE_VALUE, server_) << GetLastError();
  }
  ~NamedPipe() {
    if (server_ != INVALID_HANDLE_VALUE) CloseHandle(server_);
  }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  HANDLE server_;
};

TEST(WindowsSpecialFiles, BitfilesAreRegularFilesOnly) {
  NamedPipe pipe;
  kavrel_test::TempFolder folder("kavrel-special");
  struct Case {
    const char* what;
    std::string path;
    const char* mentions;
  } cases[] = {
      {"the null device", "NUL", "is a device, not a regular file"},
      // Where the process has a console it opens as a device; under Wine without
      // one it does not open at all. Either way it is refused.
      {"the console", "CON", "CON: "},
      {"the null device in a folder", folder.path() + "\\NUL", "is a device, not a regular file"},
      {"a named pipe", pipe.name(), "is a named pipe, not a regular file"},
      {"a folder", folder.path(), "is a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [code, text] = checkedWithin(c.path);
    EXPECT_CODE(kSimStatusBitfileNotFound, code);
    EXPECT_NE(std::string::npos, text.find(c.mentions)) << text;
    KavrelSession session = 1;
    EXPECT_CODE(kSimStatusBitfileNotFound,
                KavrelDll_Open(c.path.c_str(), nullptr, "sim0", 0, &session));
    EXPECT_EQ(0u, session);
  }
}

TEST(WindowsSpecialFiles, TheTargetsConfigurationIsARegularFileOnly) {
  NamedPipe pipe;
  for (const std::string& path : {std::string("NUL"), pipe.name()}) {
    SCOPED_TRACE(path);
    setEnv(KAVREL_SIM_TARGETS_CONFIG_VARIABLE, path);
    KavrelSession session = 0;
    EXPECT_CODE(kSimStatusTargetsConfigInvalid,
                KavrelDll_Open(simtest::kFull.c_str(), nullptr, "sim0", 0, &session));
    EXPECT_NE(nullptr, std::strstr(kavrelsim_lastErrorText(), "is not a regular file"))
        << kavrelsim_lastErrorText();
  }
  unsetEnv(KAVREL_SIM_TARGETS_CONFIG_VARIABLE);
}

// UTF-8 paths reach the file system as the names they spell, whatever the
// system's code page; so do the sentences about them.
TEST(WindowsSpecialFiles, PathsBeyondAsciiOpenAndLoad) {
  const std::string name =
      "kavrel-Gr\xC3\xBC\xC3\x9F"
      "e-\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF";  // Grüße-データ
  kavrel_test::TempFolder folder(name);
  const std::string bitfile = folder.path() + "\\" + name + ".json";
  ASSERT_TRUE(CopyFileW(wideText(simtest::kFull).c_str(), wideText(bitfile).c_str(), FALSE));
  KavrelSession session = 0;
  ASSERT_CODE(0, KavrelDll_Open(bitfile.c_str(), nullptr, "sim0", 0, &session))
      << kavrelsim_lastErrorText();
  EXPECT_CODE(0, KavrelDll_Close(session, 0));

  const std::string missing = folder.path() + "\\" + name + "-missing.json";
  EXPECT_CODE(kSimStatusBitfileNotFound, kavrelsim_checkBitfile(missing.c_str()));
  EXPECT_NE(std::string::npos, std::string(kavrelsim_lastErrorText()).find(missing))
      << kavrelsim_lastErrorText();

  // A plugin in a trusted folder of that name loads.
  ASSERT_TRUE(CopyFileW(wideText((plugintest::kModels / "probe-model.so").string()).c_str(),
                        wideText(folder.path() + "\\probe-model.so").c_str(), FALSE));
  const std::string probe = folder.path() + "\\probe.json";
  std::ofstream(fs::u8path(probe), std::ios::binary) << plugintest::probeBitfile();
  setEnv("KAVREL_TRUSTED_PLUGIN_DIRS", folder.path());
  EXPECT_CODE(0, kavrelsim_checkPlugin(probe.c_str(), 0)) << kavrelsim_lastErrorText();
  ASSERT_CODE(0, KavrelDll_Open(probe.c_str(), nullptr, "plugin0", 0, &session))
      << kavrelsim_lastErrorText();
  EXPECT_CODE(0, KavrelDll_Close(session, 0));
}

// Makes link a junction (a mount point) to target; false where the file system
// or Wine cannot.
bool makeJunction(const std::string& link, const std::string& target) {
  if (!CreateDirectoryW(wideText(link).c_str(), nullptr)) return false;
  HANDLE h = CreateFileW(wideText(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // The layout of a mount point's reparse data: tag, sizes, then the target as
  // an NT path ("\??\C:\...") and as a printable one, each ending in L'\0'.
  const std::wstring nt = L"\\??\\" + wideText(target);
  const std::wstring print = wideText(target);
  std::string buffer(8 + 8 + (nt.size() + print.size() + 2) * sizeof(wchar_t), '\0');
  auto put16 = [&](size_t at, size_t v) {
    const uint16_t x = static_cast<uint16_t>(v);
    std::memcpy(&buffer[at], &x, 2);
  };
  const uint32_t tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(&buffer[0], &tag, 4);
  put16(4, buffer.size() - 8);
  put16(8, 0);
  put16(10, nt.size() * sizeof(wchar_t));
  put16(12, (nt.size() + 1) * sizeof(wchar_t));
  put16(14, print.size() * sizeof(wchar_t));
  std::memcpy(&buffer[16], nt.c_str(), (nt.size() + 1) * sizeof(wchar_t));
  std::memcpy(&buffer[16 + (nt.size() + 1) * sizeof(wchar_t)], print.c_str(),
              (print.size() + 1) * sizeof(wchar_t));
  DWORD returned = 0;
  const BOOL made =
      DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, &buffer[0], static_cast<DWORD>(buffer.size()),
                      nullptr, 0, &returned, nullptr);
  CloseHandle(h);
  if (!made) RemoveDirectoryW(wideText(link).c_str());
  return made != FALSE;
}

TEST(WindowsPluginTrust, ALinkOutOfATrustedFolderIsRefused) {
  const std::string links = KAVREL_TEST_LINKS;
  const std::string trusted = links + "\\trusted", outside = links + "\\outside";
  const std::string model = (plugintest::kModels / "probe-model.so").string();
  ASSERT_TRUE(
      CopyFileW(wideText(model).c_str(), wideText(outside + "\\probe-model.so").c_str(), FALSE));
  ASSERT_TRUE(
      CopyFileW(wideText(model).c_str(), wideText(trusted + "\\probe-model.so").c_str(), FALSE));
  setEnv("KAVREL_TRUSTED_PLUGIN_DIRS", trusted);
  // A real junction where the system makes one; else the folder link the build
  // made, which leads out of the trusted folder the same way.
  std::string via = "junction";
  RemoveDirectoryW(wideText(trusted + "\\junction").c_str());
  if (!makeJunction(trusted + "\\junction", outside)) via = "elsewhere";
  std::printf("the link out of the trusted folder is %s\n",
              via == "junction" ? "a junction" : "the build's folder link");

  const std::string inside = trusted + "\\inside.json", out = trusted + "\\out.json";
  std::ofstream(inside, std::ios::binary) << plugintest::probeBitfile("{}", "probe-model.so");
  std::ofstream(out, std::ios::binary) << plugintest::probeBitfile("{}", via + "/probe-model.so");
  EXPECT_CODE(0, kavrelsim_checkPlugin(inside.c_str(), 0)) << kavrelsim_lastErrorText();
  EXPECT_CODE(kSimStatusPluginNotTrusted, kavrelsim_checkPlugin(out.c_str(), 0));
  EXPECT_NE(nullptr, std::strstr(kavrelsim_lastErrorText(), "(a link to "))
      << kavrelsim_lastErrorText();
  KavrelSession session = 0;
  EXPECT_CODE(kSimStatusPluginNotTrusted,
              KavrelDll_Open(out.c_str(), nullptr, "link0", 0, &session));
  EXPECT_FALSE(kavrel_test::isLibraryLoaded(outside + "\\probe-model.so"));
  if (via == "junction") RemoveDirectoryW(wideText(trusted + "\\junction").c_str());
}

// Windows has no mode bits: a plugin that another account may write is refused
// as one that others may change on POSIX systems.
TEST(WindowsPluginTrust, APluginEveryoneMayChangeIsRefused) {
  setEnv("KAVREL_TRUSTED_PLUGIN_DIRS", plugintest::trustedRoot().string());
  plugintest::Folder folder;
  const std::string library = folder.copyModel("probe-model");
  const std::string bitfile = folder.write("a.json", plugintest::probeBitfile());
  ASSERT_CODE(0, kavrelsim_checkPlugin(bitfile.c_str(), 0)) << kavrelsim_lastErrorText();

  // Everyone gets full control, beside what the file had.
  PACL before = nullptr, after = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, GetNamedSecurityInfoW(wideText(library).c_str(), SE_FILE_OBJECT,
                                                 DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                                 &before, nullptr, &descriptor));
  EXPLICIT_ACCESSW everyone{};
  everyone.grfAccessPermissions = GENERIC_ALL;
  everyone.grfAccessMode = GRANT_ACCESS;
  everyone.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
  everyone.Trustee.ptstrName = const_cast<wchar_t*>(L"Everyone");
  ASSERT_EQ(ERROR_SUCCESS, SetEntriesInAclW(1, &everyone, before, &after));
  ASSERT_EQ(ERROR_SUCCESS,
            SetNamedSecurityInfoW(const_cast<wchar_t*>(wideText(library).c_str()), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION, nullptr, nullptr, after, nullptr));
  LocalFree(after);
  LocalFree(descriptor);

  EXPECT_CODE(kSimStatusPluginNotTrusted, kavrelsim_checkPlugin(bitfile.c_str(), 0));
  EXPECT_NE(nullptr, std::strstr(kavrelsim_lastErrorText(), "may be changed by"))
      << kavrelsim_lastErrorText();
}

}  // namespace
