// Code from a bitfile runs only with the user's consent: a plugin loads from a
// folder listed in KAVREL_TRUSTED_PLUGIN_DIRS (links resolved), only as a regular
// file that no one but its owner may change, and only with the bytes the
// bitfile pins. A refused library is never loaded, so none of its code runs, and
// kavrelsim_checkPlugin tells the same as open without loading anything.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <optional>

#include "plugin_support.h"

namespace {

using namespace plugintest;
using namespace simtest;

// The sha256 of the probe model as built, computed by the system's tool.
std::string probeSha256() {
  const std::string command = "sha256sum '" + (kModels / "probe-model.so").string() + "'";
  std::FILE* p = popen(command.c_str(), "r");
  char hex[65] = "";
  if (p != nullptr) {
    if (std::fscanf(p, "%64s", hex) != 1) hex[0] = '\0';
    pclose(p);
  }
  return hex;
}

std::string withSha256(const std::string& bitfile, const std::string& sha256) {
  const std::string library = "\"library\": \"probe-model.so\"";
  std::string text = bitfile;
  text.replace(text.find(library), library.size(), library + ", \"sha256\": \"" + sha256 + "\"");
  return text;
}

// Whether the library at path is loaded in this process (matched by the file).
// Only a regular file can be: asking the loader about a pipe would wait on it.
bool loaded(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h != nullptr) dlclose(h);
  return h != nullptr;
}

// Opens the bitfile through the library, giving up after a long while instead of
// hanging on a pipe; returns the code and the sentence, and closes a session that
// opened.
std::pair<KavrelStatus, std::string> openWithin(const std::string& bitfile,
                                                const std::string& pipe) {
  auto opened = std::async(std::launch::async, [&] {
    KavrelSession s = 0;
    const KavrelStatus code = KavrelDll_Open(bitfile.c_str(), nullptr, "sim0", 0, &s);
    if (s != 0) KavrelDll_Close(s, 0);
    return std::make_pair(code, std::string(kavrelsim_lastErrorText()));
  });
  if (opened.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "the open waited on " << pipe;
    const int w = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    if (w >= 0) ::close(w);
  }
  return opened.get();
}

TEST(SimPluginTrust, OnlyTrustedUnchangeableFilesWithThePinnedBytesLoad) {
  const std::string sha = probeSha256();
  ASSERT_EQ(64u, sha.size());
  std::string wrongSha = sha;
  wrongSha[0] = wrongSha[0] == '0' ? '1' : '0';
  struct Case {
    const char* what;
    Folder::Trust trust;
    // Writes the files into the folder (and another, untrusted one); returns the
    // bitfile and the library it names.
    std::function<std::pair<std::string, std::string>(const Folder&, const Folder&)> make;
    int32_t code;
    const char* text;  // part of kavrelsim_lastErrorText
  } cases[] = {
      {"a trusted folder", Folder::kTrusted,
       [](const Folder& d, const Folder&) {
         return std::make_pair(d.write("a.json", probeBitfile()), d.copyModel("probe-model"));
       },
       0, ""},
      {"a folder nobody trusted", Folder::kUntrusted,
       [](const Folder& d, const Folder&) {
         return std::make_pair(d.write("a.json", probeBitfile()), d.copyModel("probe-model"));
       },
       kSimStatusPluginNotTrusted, "KAVREL_TRUSTED_PLUGIN_DIRS"},
      {"a link in a trusted folder to an untrusted one", Folder::kTrusted,
       [](const Folder& d, const Folder& elsewhere) {
         const std::string real = elsewhere.copyModel("probe-model");
         fs::create_symlink(real, d.path() / "probe-model.so");
         return std::make_pair(d.write("a.json", probeBitfile()), real);
       },
       kSimStatusPluginNotTrusted, "(a link to /tmp/kavrel-plugin-untrusted-"},
      {"a link within the trusted folder", Folder::kTrusted,
       [](const Folder& d, const Folder&) {
         const std::string real = d.copyModel("probe-model", "lib/real-model.so");
         fs::create_symlink(real, d.path() / "probe-model.so");
         return std::make_pair(d.write("a.json", probeBitfile()), real);
       },
       0, ""},
      {"a library others may change", Folder::kTrusted,
       [](const Folder& d, const Folder&) {
         const std::string library = d.copyModel("probe-model");
         chmod(library.c_str(), 0646);
         return std::make_pair(d.write("a.json", probeBitfile()), library);
       },
       kSimStatusPluginNotTrusted, "mode 0646"},
      {"a library its group may change", Folder::kTrusted,
       [](const Folder& d, const Folder&) {
         const std::string library = d.copyModel("probe-model");
         chmod(library.c_str(), 0775);
         return std::make_pair(d.write("a.json", probeBitfile()), library);
       },
       kSimStatusPluginNotTrusted, "mode 0775"},
      {"a named pipe", Folder::kTrusted,
       [](const Folder& d, const Folder&) {
         const std::string pipe = (d.path() / "probe-model.so").string();
         mkfifo(pipe.c_str(), 0600);
         return std::make_pair(d.write("a.json", probeBitfile()), pipe);
       },
       kSimStatusPluginNotLoaded, "not a regular file"},
      {"the pinned bytes", Folder::kTrusted,
       [&](const Folder& d, const Folder&) {
         return std::make_pair(d.write("a.json", withSha256(probeBitfile(), sha)),
                               d.copyModel("probe-model"));
       },
       0, ""},
      {"the pinned bytes in capitals", Folder::kTrusted,
       [&](const Folder& d, const Folder&) {
         std::string upper = sha;
         for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return std::make_pair(d.write("a.json", withSha256(probeBitfile(), upper)),
                               d.copyModel("probe-model"));
       },
       0, ""},
      {"other bytes than the pinned ones", Folder::kTrusted,
       [&](const Folder& d, const Folder&) {
         return std::make_pair(d.write("a.json", withSha256(probeBitfile(), wrongSha)),
                               d.copyModel("probe-model"));
       },
       kSimStatusPluginHashMismatch, sha.c_str()},
      {"a pin that is no sha256", Folder::kTrusted,
       [](const Folder& d, const Folder&) {
         return std::make_pair(d.write("a.json", withSha256(probeBitfile(), "12ab")),
                               d.copyModel("probe-model"));
       },
       kSimStatusBitfileInvalid, "model[0].sha256"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder dir(c.trust), untrusted(Folder::kUntrusted);
    const auto [bitfile, library] = c.make(dir, untrusted);

    // The check and the open agree; a refused library was never loaded.
    const int32_t checked = kavrelsim_checkPlugin(bitfile.c_str(), 0);
    const std::string checkText = kavrelsim_lastErrorText();
    EXPECT_FALSE(loaded(library)) << "the check loaded the library";
    EXPECT_CODE(c.code, checked);
    EXPECT_NE(std::string::npos, checkText.find(c.text)) << checkText;
    const auto [opened, text] = openWithin(bitfile, library);
    EXPECT_CODE(c.code, opened);
    EXPECT_NE(std::string::npos, text.find(c.text)) << text;
    if (c.code != 0) {
      EXPECT_FALSE(loaded(library)) << "a refused library was loaded";
      EXPECT_NE(std::string::npos, text.find("model[0]")) << text;
    }
    if (c.code == kSimStatusPluginNotTrusted && c.trust == Folder::kUntrusted) {
      EXPECT_NE(std::string::npos, text.find(dir.path().string())) << text;
    }
  }
}

// The list itself: entries are folders named by absolute paths, links resolved,
// and what names no folder (an empty entry, a relative one) trusts nothing.
TEST(SimPluginTrust, TheListNamesFoldersByAbsolutePaths) {
  Folder dir(Folder::kUntrusted), links(Folder::kUntrusted);
  const std::string bitfile = dir.write("a.json", probeBitfile());
  dir.copyModel("probe-model");
  fs::create_symlink(dir.path(), links.path() / "models");
  const std::string before = getenv("KAVREL_TRUSTED_PLUGIN_DIRS");
  const std::string relative = fs::relative(dir.path(), fs::current_path()).string();
  struct Case {
    std::string list;
    int32_t code;
  } cases[] = {
      {"", kSimStatusPluginNotTrusted},
      {":", kSimStatusPluginNotTrusted},
      {relative, kSimStatusPluginNotTrusted},
      {dir.path().string() + "-not", kSimStatusPluginNotTrusted},
      {dir.path().parent_path().string() + "/kavrel-plugin-untrusted", kSimStatusPluginNotTrusted},
      {dir.path().string(), 0},
      {"/no/such/folder::" + dir.path().string() + "/", 0},
      {(links.path() / "models").string(), 0},
      {dir.path().parent_path().string(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("KAVREL_TRUSTED_PLUGIN_DIRS=" + c.list);
    setenv("KAVREL_TRUSTED_PLUGIN_DIRS", c.list.c_str(), 1);
    EXPECT_CODE(c.code, kavrelsim_checkPlugin(bitfile.c_str(), 0)) << kavrelsim_lastErrorText();
  }
  unsetenv("KAVREL_TRUSTED_PLUGIN_DIRS");
  EXPECT_CODE(kSimStatusPluginNotTrusted, kavrelsim_checkPlugin(bitfile.c_str(), 0));
  {
    // The targets configuration's list trusts as the variable does.
    const std::string config =
        links.write("targets.json",
                    "{\"trusted_plugin_dirs\": [\"" + (links.path() / "models").string() + "\"]}");
    setenv("KAVREL_TARGETS_CONFIG", config.c_str(), 1);
    EXPECT_CODE(0, kavrelsim_checkPlugin(bitfile.c_str(), 0)) << kavrelsim_lastErrorText();
    unsetenv("KAVREL_TARGETS_CONFIG");
    EXPECT_CODE(kSimStatusPluginNotTrusted, kavrelsim_checkPlugin(bitfile.c_str(), 0));
  }
  // Built-in models need no consent.
  Open builtIn(kFull);
  EXPECT_CODE(0, builtIn.status());
  EXPECT_CODE(kSimStatusInvalidArgument, kavrelsim_checkPlugin(kFull.c_str(), 0));
  setenv("KAVREL_TRUSTED_PLUGIN_DIRS", before.c_str(), 1);
}

}  // namespace
