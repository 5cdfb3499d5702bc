// The design's ports against the bitfile, checked when a session opens it: with
// the ports bound at build time, a FIFO the design has no ports for and a port of
// the wrong width still refuse the image with a sentence naming each of them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "plugin_support.h"
#include "rtl_support.h"

namespace {

using rtltest::lastText;

TEST(RtlPorts, MissingPortsAndWrongWidthsAreEachNamed) {
  plugintest::Folder folder;
  folder.copy(rtltest::kExample + "/scale-acc-rtl.so", "scale-acc-rtl.so");
  std::ifstream in(rtltest::kExample + "/scale_acc_rtl.json");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Input as 64-bit elements on its 32-bit port, and a FIFO the design lacks.
  const std::string input =
      R"("name": "Input", "number": 0, "direction": "hostToTarget", "type": "I32")";
  const size_t at = text.find(input);
  ASSERT_NE(std::string::npos, at);
  text.replace(
      at, input.size(),
      R"("name": "Extra", "number": 7, "direction": "hostToTarget", "type": "U8", "depth": 16},
    {"name": "Input", "number": 0, "direction": "hostToTarget", "type": "I64")");
  rtltest::trustPluginFolders(folder.path().string());
  simtest::Open s(folder.write("scale_acc_rtl.json", text));
  EXPECT_STATUS(kSimStatusModelRefused, s.status());
  EXPECT_NE(
      std::string::npos,
      lastText().find("the design lacks the ports s_Extra_tdata s_Extra_tvalid s_Extra_tready; "
                      "s_Input_tdata has 32 bits, not 64"))
      << lastText();
}

}  // namespace
