// What `kavrel info` reads and says about code: it reads only a regular file,
// bounded in size and nesting as the simulated target bounds them, and tells
// whether a session's open would load each plugin the bitfile names.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "cli_runner.h"
#include "kavrel_sim/kavrel_sim.h"

namespace {

using namespace kavrel_cli_test;

std::string repeated(const std::string& piece, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// A plugin entry whose config nests objects levels deep below the config itself.
std::string pluginNesting(size_t levels) {
  return "{\"format\": \"kavrel-sim-bitfile\", \"formatVersion\": 1, \"image\": \"x\", "
         "\"signature\": \"y\", \"model\": [{\"kind\": \"plugin\", \"library\": \"m.so\", "
         "\"config\": {\"a\": " +
         repeated("{\"a\": ", levels) + "1" + repeated("}", levels) + "}}]}";
}

TEST(InfoInput, OnlyABoundedRegularFileIsRead) {
  TempFolder dir;
  const std::string pipe = dir.file("pipe.json");
  ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
  const std::string folder = dir.file("folder.json");
  ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
  // The top object, the model list, the entry and the config are four levels.
  const size_t below = KAVREL_SIM_MAX_BITFILE_NESTING - 4;
  writeFile(dir.file("limit.json"), pluginNesting(below));
  writeFile(dir.file("deep.json"), pluginNesting(below + 1));
  writeFile(dir.file("very-deep.json"), pluginNesting(200000));
  struct Case {
    std::string path;
    const char* message;  // nullptr: read
  } cases[] = {
      {dir.file("limit.json"), nullptr},
      {dir.file("deep.json"), "arrays and objects nest deeper than 64 levels"},
      {dir.file("very-deep.json"), "arrays and objects nest deeper than 64 levels"},
      {pipe, "is a named pipe, not a regular file"},
      {"/dev/zero", "is a device, not a regular file"},
      {folder, "is a folder, not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const CliResult r = runCli({"info", c.path});
    if (c.message == nullptr) {
      EXPECT_EQ(0, r.exitCode) << r.err;
    } else {
      EXPECT_EQ(1, r.exitCode);
      // The sentence names the file, and for nesting the place where it is too deep.
      EXPECT_NE(std::string::npos, r.err.find(c.path + ": ")) << r.err;
      EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    }
  }
}

TEST(InfoInput, SaysWhetherASessionWouldLoadThePluginCode) {
  TempFolder dir;
  const std::string bitfile = dir.file("sum.json");
  std::filesystem::copy_file(std::string(KAVREL_SOURCE_DIR) + "/examples/bitfiles/sum.json",
                             bitfile);
  writeFile(dir.file("kavrel-sum-model.so"), "only the path is checked, nothing is loaded\n");
  const char* before = getenv("KAVREL_TRUSTED_PLUGIN_DIRS");
  const std::string saved = before ? before : "";

  unsetenv("KAVREL_TRUSTED_PLUGIN_DIRS");
  CliResult r = runCli({"info", bitfile});
  ASSERT_EQ(0, r.exitCode) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("Code this bitfile loads")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("model[0]  kavrel-sum-model.so  refused: -64086 "
                                          "kSimStatusPluginNotTrusted\n"))
      << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("\n  model[0].library: " + bitfile.substr(0, bitfile.rfind('/'))))
      << r.out;
  EXPECT_NE(std::string::npos, r.out.find("KAVREL_TRUSTED_PLUGIN_DIRS")) << r.out;

  setenv("KAVREL_TRUSTED_PLUGIN_DIRS", std::filesystem::path(bitfile).parent_path().c_str(), 1);
  r = runCli({"info", bitfile});
  ASSERT_EQ(0, r.exitCode) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("model[0]  kavrel-sum-model.so  allowed\n")) << r.out;

  // A bitfile of built-in models loads no code.
  r = runCli({"info", cliBitfile()});
  ASSERT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ(std::string::npos, r.out.find("Code this bitfile loads")) << r.out;

  if (before) {
    setenv("KAVREL_TRUSTED_PLUGIN_DIRS", saved.c_str(), 1);
  } else {
    unsetenv("KAVREL_TRUSTED_PLUGIN_DIRS");
  }
}

}  // namespace
