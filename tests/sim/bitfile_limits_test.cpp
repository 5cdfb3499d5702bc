// What a bitfile may claim: its size, its nesting, its registers, FIFOs and
// models, and the kind of file it is. Each limit fails the open with its own code
// and a sentence, before anything of the size asked for is allocated; a member
// given twice is refused where a plain JSON reader would keep the last one.
#include <pthread.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstring>
#include <future>
#include <string>

#include "sim_test_support.h"

namespace {

using namespace simtest;

int32_t openCode(const std::string& path) {
  Session s = object("sim0");
  Status st;
  s->open(path.c_str(), nullptr, 0, st);
  return st.code();
}

std::string repeated(const std::string& piece, size_t n, const std::string& separator = "") {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += (i ? separator : "") + piece;
  return out;
}

// A comment that nests arrays levels deep.
std::string nestedComment(size_t levels) {
  return "\"comment\": " + repeated("[", levels) + repeated("]", levels);
}

std::string registers(size_t n, const std::string& extra = "") {
  std::string list;
  for (size_t i = 0; i < n; ++i) {
    list += std::string(i ? ", " : "") + "{\"name\": \"R" + std::to_string(i) +
            "\", \"offset\": " + std::to_string(i * 8) +
            ", \"type\": \"U64\", \"kind\": \"control\"" + extra + "}";
  }
  return "\"registers\": [" + list + "]";
}

std::string fifos(size_t n, const std::string& type = "\"type\": \"U8\"") {
  std::string list;
  for (size_t i = 0; i < n; ++i) {
    list += std::string(i ? ", " : "") + "{\"name\": \"F" + std::to_string(i) +
            "\", \"number\": " + std::to_string(i) + ", \"direction\": \"hostToTarget\", " + type +
            "}";
  }
  return "\"fifos\": [" + list + "]";
}

// A ring of 256 MiB, the most one FIFO may have; four of them fill the storage.
const std::string kLargestRing =
    "\"type\": \"Composite\", \"elementSize\": 16, \"depth\": 16777216";
static_assert(KAVREL_SIM_MAX_FIFO_BYTES == 4ull * 16 * 16777216, "four largest rings fill it");

const std::string kPlugin = "{\"kind\": \"plugin\", \"library\": \"p.so\", \"config\": ";

TEST(SimBitfileLimits, EachLimitFailsWithItsOwnCodeAndSentence) {
  const size_t depth = KAVREL_SIM_MAX_BITFILE_NESTING;
  struct Case {
    const char* what;
    std::string text;
    int32_t code;
    const char* mentions;
  } cases[] = {
      // The top object is the first level.
      {"nesting at the limit", bitfileText(nestedComment(depth - 1)), 0, ""},
      {"nesting one past the limit", bitfileText(nestedComment(depth)), kSimStatusBitfileTooDeep,
       "comment"},
      {"nesting a hundred thousand deep", bitfileText(nestedComment(100000)),
       kSimStatusBitfileTooDeep, "64 levels"},
      {"objects nested in a plugin's config",
       bitfileText("\"model\": [" + kPlugin + repeated("{\"a\": ", 70) + "1" + repeated("}", 70) +
                   "}]"),
       kSimStatusBitfileTooDeep, "model[0].config.a.a"},
      {"too large", bitfileText("\"bitstream\": \"" + std::string(16u << 20, 'x') + "\""),
       kSimStatusBitfileTooLarge, "16777216"},
      {"registers at the limit", bitfileText(registers(KAVREL_SIM_MAX_REGISTERS)), 0, ""},
      {"one register too many", bitfileText(registers(KAVREL_SIM_MAX_REGISTERS + 1)),
       kSimStatusTooManyRegisters, "4097 registers"},
      // 2000 registers of 8 MiB would be 16 GiB: refused at the ninth.
      {"registers that would take 16 GiB", bitfileText(registers(2000, ", \"length\": 1048576")),
       kSimStatusRegisterStorageTooLarge, "registers[8]"},
      {"one FIFO too many", bitfileText(fifos(KAVREL_SIM_MAX_FIFOS + 1)), kSimStatusTooManyFifos,
       "257 FIFOs"},
      {"FIFO rings at the limit", bitfileText(fifos(4, kLargestRing)), 0, ""},
      {"FIFO rings past the limit", bitfileText(fifos(5, kLargestRing)),
       kSimStatusFifoStorageTooLarge, "fifos[4]"},
      {"one model too many", bitfileText("\"model\": [" + repeated("{}", 65, ", ") + "]"),
       kSimStatusTooManyModels, "65 models"},
      {"a top-level member twice", bitfileText(registers(1) + ", \"registers\": []"),
       kSimStatusBitfileInvalid, "bitfile: the member \"registers\" appears twice"},
      {"a register's member twice", bitfileText(registers(1, ", \"offset\": 4")),
       kSimStatusBitfileInvalid, "registers[0]: the member \"offset\" appears twice"},
      {"a member twice deep in a plugin's config",
       bitfileText("\"model\": [" + kPlugin + "{\"taps\": [1, {\"x\": 1, \"x\": 2}]}}]"),
       kSimStatusBitfileInvalid, "model[0].config.taps[1]: the member \"x\""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = writeFile("limit" + std::to_string(n++) + ".json", c.text);
    EXPECT_CODE(c.code, kavrelsim_checkBitfile(path.c_str()));
    EXPECT_NE(nullptr, std::strstr(kavrelsim_lastErrorText(), c.mentions))
        << "\"" << kavrelsim_lastErrorText() << "\" should mention " << c.mentions;
    if (c.code != 0) {
      EXPECT_NE('\0', kavrelsim_lastErrorText()[0]);
      EXPECT_CODE(c.code, openCode(path));
    }
  }
}

// The reader keeps no stack of its own: a file nested a million deep is refused
// on a thread whose stack is far smaller than a recursive reader would need.
TEST(SimBitfileLimits, DeepNestingIsRefusedOnASmallStack) {
  const std::string path = writeFile("million.json", bitfileText(nestedComment(1000000)));
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  struct Result {
    std::string path;
    int32_t code = 1;
  } result{path};
  pthread_t thread;
  ASSERT_EQ(0, pthread_create(
                   &thread, &attr,
                   [](void* p) -> void* {
                     auto* r = static_cast<Result*>(p);
                     r->code = kavrelsim_checkBitfile(r->path.c_str());
                     return nullptr;
                   },
                   &result));
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_CODE(kSimStatusBitfileTooDeep, result.code);
}

// Only a regular file is read: a device would be read until memory ran out, and
// a named pipe would hold the open until someone wrote to it. (Windows has its
// own devices and pipes: tests/windows/device_files_test.cpp.)
#if !defined(_WIN32)
TEST(SimBitfileLimits, OnlyRegularFilesAreRead) {
  const std::string fifo = writeFile("pipe.json", "") + ".fifo";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600)) << std::strerror(errno);
  const std::string folder = writeFile("x", "") + ".d";
  ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
  struct Case {
    const char* what;
    std::string path;
    const char* mentions;
  } cases[] = {
      {"a device", "/dev/zero", "not a regular file"},
      {"a named pipe", fifo, "not a regular file"},
      {"a folder", folder, "is a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto checked = std::async(std::launch::async, [&] {
      const int32_t check = kavrelsim_checkBitfile(c.path.c_str());
      return std::make_pair(check, std::string(kavrelsim_lastErrorText()));
    });
    if (checked.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "the check waited on " << c.path;
      // Let a reader stuck on the pipe go: a writer comes and leaves at once.
      const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (w >= 0) ::close(w);
    }
    const auto [code, text] = checked.get();
    EXPECT_CODE(kSimStatusBitfileNotFound, code);
    EXPECT_NE(std::string::npos, text.find(c.mentions)) << text;
    EXPECT_NE(std::string::npos, text.find(c.path)) << text;
  }
  EXPECT_CODE(kSimStatusBitfileNotFound, openCode(fifo));
  ::unlink(fifo.c_str());
  ::rmdir(folder.c_str());
}
#endif

}  // namespace
