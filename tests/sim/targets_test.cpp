// Declared targets: the targets configuration decides which resource names open,
// and kavrelsim_listTargets describes the targets of the process.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "sim_test_support.h"
#include "support/environment.h"

namespace simtest {
namespace {

// One listed target. The strings are copies made during the callback, so the tests can read them
// after the listing call has returned.
struct Listed {
  KavrelSimTargetInfo info;
  std::string image;
  std::string description;
};

// Collects the listing into a map keyed by target name. The lambda captures nothing, as it is
// passed as a plain callback, so the map reaches it through the context pointer. The check is an
// EXPECT because an ASSERT cannot be used in a function that returns a value.
std::map<std::string, Listed> listTargets() {
  std::map<std::string, Listed> out;
  const int32_t code = kavrelsim_listTargets(
      [](const KavrelSimTargetInfo* t, void* context) {
        auto& m = *static_cast<std::map<std::string, Listed>*>(context);
        m[t->name] = {*t, t->image, t->description};
      },
      &out);
  EXPECT_CODE(0, code) << kavrelsim_lastErrorText();
  return out;
}

using kavrel_test::setEnv;
using kavrel_test::unsetEnv;

// The variable that names the user's folder of configurations, and the
// configuration's path below it.
#if defined(_WIN32)
const char kConfigHome[] = "APPDATA";
const char kBelowConfigHome[] = "\\kavrel\\targets.json";
#else
const char kConfigHome[] = "XDG_CONFIG_HOME";
const char kBelowConfigHome[] = "/kavrel/targets.json";
#endif

// Every case starts from a process without the user's configuration.
class TargetsConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    setEnv(kConfigHome, writeFile("unused", "") + ".d");
    unsetEnv(KAVREL_SIM_TARGETS_CONFIG_VARIABLE);
  }
  void use(const std::string& text) {
    setEnv(KAVREL_SIM_TARGETS_CONFIG_VARIABLE, writeFile("targets.json", text));
  }
};

TEST_F(TargetsConfig, OnlyDeclaredNamesOpenAndTheSentenceListsThem) {
  use(R"({"targets": [{"name": "sim0"}, {"name": "rack-2"}]})");
  Session declared = openSession(kFull, "rack-2");
  EXPECT_TRUE(declared);
  IFpgaSession* s = nullptr;
  // Differs from the declared "rack-2" only by the hyphen, so names have to match exactly.
  EXPECT_CODE(kSimStatusUndeclaredResource, trevodevenum_getFpgaSession("rack2", 1, &s));
  EXPECT_EQ(nullptr, s);
  EXPECT_NE(nullptr,
            std::strstr(kavrelsim_lastErrorText(), "resource \"rack2\" is not declared in "))
      << kavrelsim_lastErrorText();
  // The sentence is checked in two pieces because the text between them is not fixed by the test.
  // The names appear in the order of the file.
  EXPECT_NE(nullptr, std::strstr(kavrelsim_lastErrorText(), "(declared: sim0, rack-2)"))
      << kavrelsim_lastErrorText();
}

// The sentence of an open of resource that fails with code.
std::string refusal(const char* resource, int32_t code) {
  IFpgaSession* s = nullptr;
  EXPECT_CODE(code, trevodevenum_getFpgaSession(resource, 1, &s));
  EXPECT_EQ(nullptr, s);
  return kavrelsim_lastErrorText();
}

// A machine may declare thousands of names: each opens, and the sentence of an
// undeclared one lists the first few and counts the rest.
TEST_F(TargetsConfig, ManyNamesOpenAndTheSentenceStaysShort) {
  constexpr int kNames = 5000;
  std::string text = R"({"targets": [)";
  for (int i = 0; i < kNames; ++i)
    text += (i ? ", " : "") + ("{\"name\": \"n" + std::to_string(i) + "\"}");
  use(text + "]}");
  const std::string lastName = "n" + std::to_string(kNames - 1);
  Session last = openSession(kFull, lastName.c_str());
  EXPECT_TRUE(last);
  const std::string sentence = refusal("m1", kSimStatusUndeclaredResource);
  EXPECT_NE(std::string::npos, sentence.find("(declared: n0, n1, n2, ")) << sentence;
  EXPECT_NE(std::string::npos, sentence.find(", n19, and 4980 more)")) << sentence;
  EXPECT_EQ(std::string::npos, sentence.find("n20")) << sentence;
}

// A text of the configuration with a control character fails every open, and the
// sentence shows it escaped.
TEST_F(TargetsConfig, ControlCharactersAreRefused) {
  const char* const configs[] = {
      R"({"targets": [{"name": "sim0", "description": "the\u001b[2J board"}]})",
      R"({"targets": [{"name": "sim0"}], "trusted_plugin_dirs": ["/opt/k\u0000/x"]})",
      R"({"targets": [{"name": "sim\u0000"}]})",
  };
  for (const char* text : configs) {
    SCOPED_TRACE(text);
    use(text);
    const std::string sentence = refusal("sim0", kSimStatusTargetsConfigInvalid);
    EXPECT_NE(std::string::npos, sentence.find("\\u00")) << sentence;
    EXPECT_EQ(std::string::npos, sentence.find('\x1b')) << sentence;
  }
}

// Host-to-target FIFOs 0 .. n-1 of the type, 16 elements deep.
std::string fifosOf(int n, const char* type = "U32") {
  std::string fifos = "\"fifos\": [";
  for (int i = 0; i < n; ++i)
    fifos += std::string(i ? ", " : "") + "{\"name\": \"F" + std::to_string(i) +
             "\", \"number\": " + std::to_string(i) +
             ", \"direction\": \"hostToTarget\", \"type\": \"" + type + "\", \"depth\": 16}";
  return fifos + "]";
}

size_t configure(Session& s, uint32_t fifo, size_t depth, int32_t* code) {
  Status st;
  size_t actual = 0;
  s->configureFifo(fifo, depth, &actual, st);
  *code = st.code();
  return actual;
}

// A target's FIFO rings together stay within its bound, however the depths are
// set: configured, committed, or declared by the bitfile.
TEST_F(TargetsConfig, FifoMemoryStaysWithinTheTargetsBound) {
  use(R"({"targets": [{"name": "budget0", "max_fifo_bytes": 65600}]})");
  Session s = openSession(writeFile("two.json", bitfileText(fifosOf(2))), "budget0");
  ASSERT_TRUE(s);
  int32_t code = 1;
  EXPECT_EQ(8192u, configure(s, 0, 8192, &code));
  EXPECT_CODE(0, code);
  EXPECT_EQ(8192u, configure(s, 1, 8000, &code));  // 65536 bytes together
  EXPECT_CODE(0, code);
  configure(s, 1, 8193, &code);
  EXPECT_CODE(kSimStatusFifoStorageTooLarge, code);
  EXPECT_NE(nullptr, std::strstr(kavrelsim_lastErrorText(),
                                 "a depth of 8193 for FIFO F1 would bring the target's FIFO rings "
                                 "to 98304 bytes, beyond its bound of 65600"))
      << kavrelsim_lastErrorText();
  // A depth set as a property is checked when it is committed.
  Status st;
  const uint32_t depth = 16384;
  s->setFifoProperty(0, kSimFifoPropertyDepth, 1, &depth, 4, st);
  ASSERT_CODE(0, st.code());
  Status commit;
  s->commitFifoConfiguration(0, commit);
  EXPECT_CODE(kSimStatusFifoStorageTooLarge, commit.code());
  // What was refused changed nothing: the depths are as they were, and a smaller
  // ring makes room for a larger one.
  EXPECT_EQ(16u, configure(s, 0, 16, &code));
  EXPECT_EQ(16384u, configure(s, 1, 16384, &code));  // 65600 bytes: the bound itself
  EXPECT_CODE(0, code);
  s.close();

  // A bitfile that declares more than the bound does not load there.
  Session object = simtest::object("budget0");
  object->open(
      writeFile("big.json", bitfileText(fifosOf(1).replace(fifosOf(1).find("16}"), 3, "32768}")))
          .c_str(),
      nullptr, 0, st);
  EXPECT_CODE(kSimStatusFifoStorageTooLarge, st.code());
  EXPECT_NE(nullptr, std::strstr(kavrelsim_lastErrorText(), "the bitfile's FIFO depths"))
      << kavrelsim_lastErrorText();
}

// Without a bound of its own a target allows what a bitfile may declare, 1 GiB:
// beside seven rings of 128 MiB and one of 128 bytes, an eighth of 128 MiB does not
// fit (configuring allocates nothing, a ring is made at the FIFO's first start).
TEST_F(TargetsConfig, FifoMemoryHasADefaultBound) {
  Session s = openSession(writeFile("nine.json", bitfileText(fifosOf(9, "U64"))), "budget1");
  ASSERT_TRUE(s);
  int32_t code = 1;
  for (uint32_t f = 0; f < 7; ++f) {
    configure(s, f, size_t{1} << 24, &code);
    EXPECT_CODE(0, code) << "FIFO " << f;
  }
  configure(s, 7, size_t{1} << 24, &code);
  EXPECT_CODE(kSimStatusFifoStorageTooLarge, code);
  EXPECT_NE(nullptr, std::strstr(kavrelsim_lastErrorText(), "beyond its bound of 1073741824"))
      << kavrelsim_lastErrorText();
}

TEST_F(TargetsConfig, WithoutOneEveryWellFormedNameCreatesItsTarget) {
  Session s = openSession(kFull, "fresh7");
  EXPECT_TRUE(s);
  const char* path = nullptr;
  EXPECT_CODE(0, kavrelsim_targetsConfigPath(&path));
  EXPECT_STREQ("", path);
}

TEST_F(TargetsConfig, TheDefaultFileAppliesOnceItExists) {
  const std::string home = writeFile("home-marker", "") + ".d";
  ASSERT_TRUE(std::filesystem::create_directories(home + "/kavrel"));
  setEnv(kConfigHome, home);
  EXPECT_TRUE(openSession(kFull, "before"));
  // A file that appears later applies to the next open.
  std::ofstream(home + kBelowConfigHome) << R"({"targets": [{"name": "sim0"}]})";
  IFpgaSession* s = nullptr;
  EXPECT_CODE(kSimStatusUndeclaredResource, trevodevenum_getFpgaSession("after", 1, &s));
  const char* path = nullptr;
  EXPECT_CODE(0, kavrelsim_targetsConfigPath(&path));
  EXPECT_EQ(home + kBelowConfigHome, path);
}

#if !defined(_WIN32)  // Windows: tests/windows/device_files_test.cpp
TEST_F(TargetsConfig, ANamedPipeIsRefusedAtOnceInsteadOfBlocking) {
  const std::string pipe = writeFile("pipe-marker", "") + ".fifo";
  ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
  setEnv(KAVREL_SIM_TARGETS_CONFIG_VARIABLE, pipe);
  IFpgaSession* s = nullptr;
  EXPECT_CODE(kSimStatusTargetsConfigInvalid, trevodevenum_getFpgaSession("sim0", 1, &s));
  EXPECT_NE(nullptr, std::strstr(kavrelsim_lastErrorText(), "is not a regular file"))
      << kavrelsim_lastErrorText();
}
#endif

TEST_F(TargetsConfig, AListingShowsEachTargetsImageStateAndSessions) {
  use(R"({"targets": [{"name": "sim0", "description": "bench"}, {"name": "spare"}]})");
  Session first = openSession(kFull, "sim0");
  Session second = openSession(kFull, "sim0");
  ASSERT_TRUE(first && second);
  Status st;
  // The abort goes through one session, but the state belongs to the target that both share.
  first->abort(st);
  ASSERT_CODE(0, st.code());

  std::map<std::string, Listed> listed = listTargets();
  // Checked before the lookups, because operator[] would silently add an empty entry for a missing
  // name.
  ASSERT_EQ(2u, listed.size());
  // Refers into the map, so it must not be used once listed is assigned again below; the later
  // checks look the entry up anew.
  const KavrelSimTargetInfo& sim0 = listed["sim0"].info;
  EXPECT_EQ(1u, sim0.declared);
  EXPECT_EQ(1u, sim0.exists);
  EXPECT_EQ(1u, sim0.loaded);
  EXPECT_EQ("sim-test-image", listed["sim0"].image);
  EXPECT_EQ("bench", listed["sim0"].description);
  EXPECT_EQ(uint32_t{kSimImageAborted}, sim0.state);
  EXPECT_EQ(2u, sim0.sessions);
  // Declared but never opened in this process.
  EXPECT_EQ(0u, listed["spare"].info.exists);
  EXPECT_EQ(0u, listed["spare"].info.loaded);

  first.close();
  second.close();
  listed = listTargets();
  EXPECT_EQ(0u, listed["sim0"].info.sessions);
  EXPECT_EQ(0u, listed["sim0"].info.loaded) << "the last close unloads the image";
  EXPECT_CODE(kSimStatusInvalidArgument, kavrelsim_listTargets(nullptr, nullptr));
}

}  // namespace
}  // namespace simtest
