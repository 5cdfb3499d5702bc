// Models of the image's logic loaded as plugins: the example, loading failures,
// what a model hears and what the host functions do, end to end through
// libKavrel.so.
#include <algorithm>
#include <cstring>
#include <vector>

#include "plugin_support.h"

namespace {

using namespace plugintest;
using namespace simtest;

// Used as the timeout of a wait whose interrupt has been raised just before, so the wait has
// something to return for.
constexpr uint32_t kForever = 0xFFFFFFFF;

#ifdef KAVREL_SUM_BITFILE
// Feeds the example blocks of pseudo-random samples and compares its sums with ones computed here.
// For each block size the last sample is held back, which separates "nearly whole" from "whole".
// The second half checks what a reset clears and that samples written before a run are kept for
// it.
TEST(SimPlugins, TheExampleSumsEveryBlockAndCountsThem) {
  // These values belong to different spaces: kBlockSize and kBlocks are register offsets, kSamples
  // and kSums are FIFO numbers, and kBlockDone is an interrupt mask. Equal values therefore do not
  // clash.
  enum : uint32_t { kBlockSize = 0, kBlocks = 4, kSamples = 0, kSums = 1, kBlockDone = 1 };
  Open s(KAVREL_SUM_BITFILE, "sum0");
  ASSERT_CODE(0, s.status()) << kavrelsim_lastErrorText();
  KavrelIrqContext irq = nullptr;
  ASSERT_CODE(0, KavrelDll_ReserveIrqContext(s, &irq));
  ASSERT_CODE(0, KavrelDll_StartFifo(s, kSums));
  uint32_t total = 0, seed = 7;
  for (uint32_t block : {1u, 7u, 256u, 4096u}) {
    SCOPED_TRACE("block size " + std::to_string(block));
    ASSERT_CODE(0, KavrelDll_WriteU32(s, kBlockSize, block));
    // At most 4096 samples are used per size, and at most 8 blocks: sizes 1, 7 and 256 give 8
    // blocks each, and size 4096 gives 1.
    const uint32_t blocks = std::min<uint32_t>(4096 / block, 8);
    std::vector<int32_t> samples(size_t{block} * blocks);
    // The sums start at -1 and the expected values at 0, so an element that was not read is
    // unlikely to pass for a right one.
    std::vector<int64_t> expected(blocks), sums(blocks, -1);
    for (size_t i = 0; i < samples.size(); ++i) {
      // The arithmetic is unsigned, so it wraps without undefined behaviour. The seed carries on
      // from one block size to the next, which gives each size other samples, negative ones
      // included.
      seed = seed * 1103515245u + 12345u;
      samples[i] = static_cast<int32_t>(seed);
      // Added up in 64 bits: 4096 samples of up to 2^31 in magnitude can reach 2^43, far beyond an
      // int32_t.
      expected[i / block] += samples[i];
    }
    // All but the last sample: every block but the last is summed.
    ASSERT_CODE(
        0, KavrelDll_WriteFifoI32(s, kSamples, samples.data(), samples.size() - 1, 1000, nullptr));
    // With block size 4096 there is a single block and it is still one sample short, so there is
    // no sum to read yet.
    if (blocks > 1) {
      ASSERT_CODE(0, KavrelDll_ReadFifoI64(s, kSums, sums.data(), blocks - 1, 5000, nullptr));
    }
    // The sums of the whole blocks have been read by now, so anything found here would come from
    // the unfinished block. Timeout 0 asks for what is there without waiting.
    int64_t early = 0;
    EXPECT_CODE(kStatusFifoTimeout, KavrelDll_ReadFifoI64(s, kSums, &early, 1, 0, nullptr))
        << "a block is summed only when it is whole";
    // This one sample completes the last block, so exactly one more sum must follow.
    ASSERT_CODE(0, KavrelDll_WriteFifoI32(s, kSamples, &samples.back(), 1, 1000, nullptr));
    ASSERT_CODE(0, KavrelDll_ReadFifoI64(s, kSums, &sums[blocks - 1], 1, 5000, nullptr));
    EXPECT_EQ(expected, sums);
    // The image is not reset between sizes, so the count runs on: 8, 16, 24, then 25.
    total += blocks;
    uint32_t counted = 0;
    EXPECT_CODE(0, KavrelDll_ReadU32(s, kBlocks, &counted));
    EXPECT_EQ(total, counted);
    uint32_t asserted = 0;
    KavrelBool timedOut = 1;
    // With timeout 0 the interrupt must have been raised already, by the time the sum and the
    // count could be read.
    EXPECT_CODE(0, KavrelDll_WaitOnIrqs(s, irq, kBlockDone, 0, &asserted, &timedOut));
    EXPECT_EQ(kBlockDone, asserted);
    // Acknowledged in each round, so that the next block size has to raise the interrupt anew.
    EXPECT_CODE(0, KavrelDll_AcknowledgeIrqs(s, kBlockDone));
  }

  // A reset starts the count again, and the model sums nothing until the image
  // runs; then it sums what waited.
  ASSERT_CODE(0, KavrelDll_Reset(s));
  // Starts at 99 so that the 0 expected below can only come from the read.
  uint32_t counted = 99, blockSize = 0;
  EXPECT_CODE(0, KavrelDll_ReadU32(s, kBlocks, &counted));
  EXPECT_EQ(0u, counted);
  EXPECT_CODE(0, KavrelDll_ReadU32(s, kBlockSize, &blockSize));
  // The loop left 4096 in this register, so 64 shows that the reset brought back the initial
  // value. It is an ASSERT because the rest relies on it: 64 samples must make exactly one block.
  ASSERT_EQ(64u, blockSize);
  std::vector<int32_t> block(64, 3);
  ASSERT_CODE(0, KavrelDll_WriteFifoI32(s, kSamples, block.data(), block.size(), 1000, nullptr));
  int64_t sum = 0;
  // A whole block is waiting, yet no sum may appear while the image is not running.
  EXPECT_CODE(kStatusFifoTimeout, KavrelDll_ReadFifoI64(s, kSums, &sum, 1, 0, nullptr));
  // No sample is written after this call, so the model has to pick up the ones that arrived before
  // the run.
  ASSERT_CODE(0, KavrelDll_Run(s, 0));
  EXPECT_CODE(0, KavrelDll_ReadFifoI64(s, kSums, &sum, 1, 5000, nullptr));
  EXPECT_EQ(64 * 3, sum);
  EXPECT_CODE(0, KavrelDll_ReadU32(s, kBlocks, &counted));
  // The one block since the reset, not 26: the count did not resume from the 25 before it.
  EXPECT_EQ(1u, counted);
}
#endif

// Each case builds its files in a fresh folder, opens the bitfile and checks both the code and a
// part of the error text. The cases that must succeed share the table, so that the refusals are
// seen not to be too broad.
TEST(SimPlugins, LibrariesThatCannotServeFailTheOpenClearly) {
  struct Case {
    const char* what;
    std::function<std::string(const Folder&)> bitfile;  // writes the files, returns the bitfile
    int32_t code;
    const char* text;  // part of kavrelsim_lastErrorText
  } cases[] = {
      {"the library is missing",
       [](const Folder& d) { return d.write("a.json", probeBitfile("{}", "absent.so")); },
       kSimStatusPluginNotLoaded, "absent.so"},
      {"the file is no shared library",
       [](const Folder& d) {
         d.write("garbage.so", "this is text, not a library\n");
         return d.write("a.json", probeBitfile("{}", "garbage.so"));
       },
       kSimStatusPluginNotLoaded, "garbage.so"},
      {"a bare name is not looked for in the system's library paths",
       [](const Folder& d) { return d.write("a.json", probeBitfile("{}", "libc.so.6")); },
       kSimStatusPluginNotLoaded, "libc.so.6"},
      {"the library lacks the entry point",
       [](const Folder& d) {
         d.copyModel("no-entry-model");
         return d.write("a.json", probeBitfile("{}", "no-entry-model.so"));
       },
       kSimStatusPluginEntryMissing, KAVREL_SIM_PLUGIN_ENTRY_NAME},
      {"the model is of another interface version",
       [](const Folder& d) {
         // The entry point of this library returns a model whose version is
         // KAVREL_SIM_PLUGIN_VERSION + 1, whatever version it is offered.
         d.copyModel("future-model");
         return d.write("a.json", probeBitfile("{}", "future-model.so"));
       },
       kSimStatusPluginVersionMismatch, "interface version"},
      {"the model refuses the image",
       [](const Folder& d) {
         // The probe's create returns the "refuse" value before it touches any state. The open
         // reports kSimStatusModelRefused, and the model's own -1234 shows up only in the text.
         d.copyModel("probe-model");
         return d.write("a.json", probeBitfile(R"({"refuse": -1234})"));
       },
       kSimStatusModelRefused, "-1234"},
      {"an absolute path",
       [](const Folder& d) {
         // generic_string gives forward slashes on every platform; a backslash would start an
         // escape in the JSON text.
         return d.write("a.json",
                        probeBitfile("{}", (kModels / "probe-model.so").generic_string()));
       },
       kSimStatusBitfileInvalid, "relative"},
      {"a path that leaves the bitfile's folder",
       [](const Folder& d) {
         // The library really lies where "../probe-model.so" leads from sub/deeper, so the refusal
         // is due to the path and not to a missing file.
         d.copyModel("probe-model", "sub/probe-model.so");
         return d.write("sub/deeper/a.json", probeBitfile("{}", "../probe-model.so"));
       },
       kSimStatusBitfileInvalid, "must not hold \"..\""},
      // Through a symbolic link "sub/.." is not the bitfile's folder: ".." is refused
      // as such, and the sentence says so.
      {"a path that goes up and comes back down",
       [](const Folder& d) {
         d.copyModel("probe-model");
         return d.write("a.json", probeBitfile("{}", "sub/../probe-model.so"));
       },
       kSimStatusBitfileInvalid,
       "must not hold \"..\" (a path that goes up is refused as such, even where it comes back "
       "down), not \"sub/../probe-model.so\""},
      // The whole path is in the sentence, not the part before the NUL.
      {"a NUL in the library's path",
       [](const Folder& d) {
         // A file with the name before the NUL does exist here, so a path cut short at the NUL
         // would find a library to load. The doubled backslash leaves the escape to the JSON
         // parser, which makes the NUL of it.
         d.copyModel("probe-model");
         return d.write("a.json", probeBitfile("{}", "probe-model.so\\u0000.txt"));
       },
       kSimStatusBitfileInvalid,
       "control character (NUL, a line end, an escape ...), not "
       "\"probe-model.so\\u0000.txt\""},
      {"a control character in a configuration's member",
       [](const Folder& d) {
         d.copyModel("probe-model");
         return d.write("a.json", probeBitfile(R"({"in\u001bput": "x"})"));
       },
       kSimStatusBitfileInvalid, "config: must not hold a control character"},
      {"a configuration that is no object",
       [](const Folder& d) {
         d.copyModel("probe-model");
         return d.write("a.json", probeBitfile("[1, 2]"));
       },
       kSimStatusBitfileInvalid, "config"},
      // A plugin that checks its configuration refuses it with the place, as a
      // built-in model does, and only once it is loaded.
      {"a member the plugin does not list",
       [](const Folder& d) {
         // "input" is right, so the misspelt "limt" is the only thing to refuse; the plugin's
         // members list holds just "input" and "limit".
         d.copyModel("checked-model");
         return d.write("a.json",
                        probeBitfile(R"({"input": "In", "limt": 5})", "checked-model.so"));
       },
       kSimStatusBitfileInvalid,
       "model[0].config: unknown member \"limt\"; did you mean \"limit\"?"},
      {"a member the plugin's check refuses",
       [](const Folder& d) {
         // Out exists but runs from target to host, so the plugin's check finds the FIFO and then
         // refuses its direction through configInvalid.
         d.copyModel("checked-model");
         return d.write("a.json", probeBitfile(R"({"input": "Out"})", "checked-model.so"));
       },
       kSimStatusBitfileInvalid, "model[0].config.input: must name a host-to-target FIFO"},
      {"a configuration the plugin's check takes",
       [](const Folder& d) {
         // 100 is the upper end of the range that the check accepts, which includes both ends.
         d.copyModel("checked-model");
         return d.write("a.json",
                        probeBitfile(R"({"input": "In", "limit": 100})", "checked-model.so"));
       },
       0, ""},
      {"a library in a folder below the bitfile's loads",
       [](const Folder& d) {
         d.copyModel("probe-model", "models/probe-model.so");
         return d.write("a.json", probeBitfile("{}", "models/probe-model.so"));
       },
       0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder dir;
    const std::string bitfile = c.bitfile(dir);
    // Not zero beforehand, so that the check for 0 after a failed open proves that the open wrote
    // it.
    KavrelSession session = 7;
    const KavrelStatus code = KavrelDll_Open(bitfile.c_str(), nullptr, "sim0", 0, &session);
    EXPECT_CODE(c.code, code);
    EXPECT_NE(nullptr, std::strstr(kavrelsim_lastErrorText(), c.text)) << kavrelsim_lastErrorText();
    if (code == 0) {
      // Closed here because the count of open handles below must be 0 for the successful cases
      // too.
      EXPECT_CODE(0, KavrelDll_Close(session, 0));
    } else {
      EXPECT_EQ(0u, session);
    }
    EXPECT_EQ(0u, kavrelsim_openHandleCount());
    // Nothing of the failed image stays on the target.
    Open other(kFull);
    EXPECT_CODE(0, other.status());
  }
}

TEST(SimPlugins, TheModelHearsTheImageAndActsOnIt) {
  Folder dir;
  // Loaded before the session opens and kept until the test ends, so the log and the counters can
  // still be read once the image is gone. It is declared after dir, so the library is closed
  // before its folder is removed.
  Probe probe(dir.copyModel("probe-model"));
  const std::string bitfile = dir.write("probe.json", probeBitfile(kProbeConfig));
  {
    // The inner scope ends the session, so that the events of closing can be checked after it.
    Open s(bitfile);
    ASSERT_CODE(0, s.status()) << kavrelsim_lastErrorText();
    EXPECT_EQ("create open run", probe.events());

    // A control write reaches the model, which sets an indicator.
    uint32_t echo = 0;
    // The probe's registerWritten doubles the value, 21 to 42, and sets Echo. The read follows at
    // once with no wait, so the model must have heard the write before the call returns.
    EXPECT_CODE(0, KavrelDll_WriteU32(s, kControl, 21));
    EXPECT_CODE(0, KavrelDll_ReadU32(s, kEcho, &echo));
    EXPECT_EQ(42u, echo);

    // Data arriving in In reaches the model, which answers in Out (each element
    // plus 1) as far as Out has room; reading Out makes room, and the model hears
    // of it too. Out holds 64, so the rest waits in In meanwhile.
    ASSERT_CODE(0, KavrelDll_StartFifo(s, kOut));
    uint32_t next = 0, expected = 1;
    // Each round writes 100 elements and reads 100 back in two halves, so nothing is left over for
    // the next. The first round sends 0 to 99 and expects 1 to 100; over 20 rounds the running
    // counters would show an element lost, repeated or out of order.
    for (int round = 0; round < 20; ++round) {
      std::vector<uint32_t> out(100), in(50);
      for (uint32_t& v : out) v = next++;
      ASSERT_CODE(0, KavrelDll_WriteFifoU32(s, kIn, out.data(), out.size(), 1000, nullptr));
      for (int half = 0; half < 2; ++half) {
        ASSERT_CODE(0, KavrelDll_ReadFifoU32(s, kOut, in.data(), in.size(), 1000, nullptr));
        for (uint32_t v : in) ASSERT_EQ(expected++, v);
      }
    }

    EXPECT_CODE(kStatusRunWarning, KavrelDll_Run(s, 0)) << "running already: no event";
    EXPECT_CODE(0, KavrelDll_Abort(s));
    EXPECT_CODE(0, KavrelDll_Reset(s));
    EXPECT_CODE(0, KavrelDll_Run(s, 0));
    EXPECT_CODE(0, KavrelDll_Download(s));
    // One call that the model hears as two events, "reset" and then "run".
    EXPECT_CODE(0, KavrelDll_Run(s, kSimRunResetFirst));
    EXPECT_EQ("create open run abort reset run download reset run", probe.events());
  }
  EXPECT_EQ("create open run abort reset run download reset run close destroy", probe.events());
  // The counters are statics of the library, and this test has its own copy of the file, so they
  // started at 0. One creation means that the abort, the resets and the download all kept the same
  // instance.
  EXPECT_EQ(1, probe.count("created"));
  EXPECT_EQ(1, probe.count("destroyed"));
  EXPECT_EQ(0, probe.count("violations"));
}

TEST(SimPlugins, SessionsOnOneImageShareOneInstanceOfTheModel) {
  Folder dir;
  Probe probe(dir.copyModel("probe-model"));
  const std::string bitfile = dir.write("probe.json", probeBitfile(kProbeConfig));
  Open first(bitfile);
  ASSERT_CODE(0, first.status());
  // Joins the image that is already running; the log checked below shows no second "open" or "run"
  // for it.
  Open second(bitfile, "sim0", kSimOpenNoRun);
  ASSERT_CODE(0, second.status());
  // Written through one session and read through the other: the probe turns 5 into 10 in the
  // registers they share.
  EXPECT_CODE(0, KavrelDll_WriteU32(second, kControl, 5));
  uint32_t echo = 0;
  EXPECT_CODE(0, KavrelDll_ReadU32(first, kEcho, &echo));
  EXPECT_EQ(10u, echo);
  EXPECT_CODE(0, first.close());
  EXPECT_EQ("create open run", probe.events()) << "the image stays for the second session";
  EXPECT_CODE(0, second.close());
  EXPECT_EQ("create open run close destroy", probe.events());
  EXPECT_EQ(1, probe.count("created"));
}

// Calls the host functions directly from the test, with the table and port that the probe kept
// from its create. The session stays open throughout, since the probe clears both pointers when it
// is destroyed.
TEST(SimPlugins, TheHostFunctionsDoWhatTheySayAndCheckTheirArguments) {
  Folder dir;
  Probe probe(dir.copyModel("probe-model"));
  const std::string config =
      R"({"control": "Control", "echo": "Echo", "in": "In", "out": "Out", "number": 5})";
  Open s(dir.write("probe.json", probeBitfile(config)));
  ASSERT_CODE(0, s.status()) << kavrelsim_lastErrorText();
  const KavrelSimHost* h = probe.host();
  KavrelSimPort* p = probe.port();
  ASSERT_NE(nullptr, h);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(sizeof(KavrelSimHost), h->size);
  EXPECT_EQ(uint32_t{KAVREL_SIM_PLUGIN_VERSION}, h->version);
  EXPECT_EQ(1, h->running(p));

  // Configuration.
  const char* text = nullptr;
  int64_t number = 0;
  // The configuration was written with a space after the colon and is expected without one, so
  // this text is not a plain copy of the bitfile's.
  EXPECT_NE(nullptr, std::strstr(h->configText(p), "\"number\":5")) << h->configText(p);
  EXPECT_CODE(0, h->configString(p, "in", &text));
  EXPECT_STREQ("In", text);
  EXPECT_CODE(0, h->configInteger(p, "number", &number));
  EXPECT_EQ(5, number);
  // A member of the wrong type is reported just like an absent one: "number" is no string, and
  // "in" below is no integer.
  EXPECT_CODE(kSimStatusModelConfigMissing, h->configString(p, "number", &text));
  EXPECT_CODE(kSimStatusModelConfigMissing, h->configInteger(p, "in", &number));
  EXPECT_CODE(kSimStatusModelConfigMissing, h->configString(p, "absent", &text));
  EXPECT_CODE(kSimStatusInvalidArgument, h->configString(p, "in", nullptr));

  // Lookups.
  KavrelSimRegisterInfo reg{};
  KavrelSimFifoInfo fifo{};
  uint32_t irq = 99;
  EXPECT_CODE(0, h->findRegister(p, "Echo", &reg));
  EXPECT_EQ(kEcho, reg.offset);
  EXPECT_EQ(1u, reg.indicator);
  EXPECT_EQ(3u, reg.elementType) << "U32";
  EXPECT_CODE(0, h->findFifo(p, "Out", &fifo));
  EXPECT_EQ(kOut, fifo.number);
  EXPECT_EQ(1u, fifo.targetToHost);
  EXPECT_EQ(64u, fifo.depth);
  EXPECT_CODE(0, h->findIrq(p, "Done", &irq));
  EXPECT_EQ(0u, irq);
  EXPECT_CODE(kSimStatusUnknownRegisterName, h->findRegister(p, "Absent", &reg));
  EXPECT_CODE(kSimStatusUnknownFifoName, h->findFifo(p, "Absent", &fifo));
  EXPECT_CODE(kSimStatusUnknownIrqName, h->findIrq(p, "Absent", &irq));
  EXPECT_CODE(kSimStatusInvalidArgument, h->findRegister(p, "Echo", nullptr));
  EXPECT_CODE(kSimStatusInvalidArgument, h->findFifo(nullptr, "Out", &fifo));

  // Registers: what the model sets, the host reads; no model hears of it.
  uint32_t value = 7, back = 0;
  EXPECT_CODE(0, h->setRegister(p, kEcho, &value, sizeof value));
  EXPECT_CODE(0, KavrelDll_ReadU32(s, kEcho, &back));
  EXPECT_EQ(7u, back);
  // The probe answers this host write by setting Echo to 6, the value that the check after
  // setRegister relies on.
  EXPECT_CODE(0, KavrelDll_WriteU32(s, kControl, 3));
  EXPECT_CODE(0, h->readRegister(p, kControl, &back, sizeof back));
  EXPECT_EQ(3u, back);
  // Sets Control to 7. Had the probe been told, Echo would now be 14 instead of the 6 left by the
  // host's write.
  EXPECT_CODE(0, h->setRegister(p, kControl, &value, sizeof value));
  EXPECT_CODE(0, KavrelDll_ReadU32(s, kEcho, &back));
  EXPECT_EQ(6u, back) << "setRegister on the control told no model";
  const uint8_t five = 5;
  KavrelBool flag = 0;
  EXPECT_CODE(0, h->setRegister(p, 12, &five, 1));
  EXPECT_CODE(0, KavrelDll_ReadBool(s, 12, &flag));
  EXPECT_EQ(1, flag) << "a Bool register holds 0 or 1";
  // Echo is a U32 of 4 bytes, so both a shorter and a longer size are refused. The 8-byte read
  // must fail before it copies, since value has room for only 4.
  EXPECT_CODE(kSimStatusRegisterLengthMismatch, h->setRegister(p, kEcho, &value, 2));
  EXPECT_CODE(kSimStatusRegisterLengthMismatch, h->readRegister(p, kEcho, &value, 8));
  EXPECT_CODE(kSimStatusUnknownRegister, h->setRegister(p, 99, &value, sizeof value));

  // FIFOs: the target's side, in the target's direction only.
  size_t n = 99;
  const uint32_t three[3] = {10, 20, 30};
  uint32_t got[3] = {};
  // For a FIFO towards the host the figure is the room left for pushing, not the number of
  // elements waiting.
  EXPECT_CODE(0, h->fifoAvailable(p, kOut, &n));
  EXPECT_EQ(0u, n) << "a stopped FIFO has no room";
  // A full or stopped FIFO is no error: the call returns 0, and the count tells how many elements
  // went in. Callers have to look at n.
  EXPECT_CODE(0, h->pushElements(p, kOut, three, 3, &n));
  EXPECT_EQ(0u, n) << "nothing goes into a stopped FIFO";
  ASSERT_CODE(0, KavrelDll_StartFifo(s, kOut));
  EXPECT_CODE(0, h->fifoAvailable(p, kOut, &n));
  EXPECT_EQ(64u, n);
  EXPECT_CODE(0, h->pushElements(p, kOut, three, 3, &n));
  EXPECT_EQ(3u, n);
  // Nothing was written to In, so the probe copies nothing into Out and these three elements are
  // the only ones there.
  EXPECT_CODE(0, KavrelDll_ReadFifoU32(s, kOut, got, 3, 1000, nullptr));
  EXPECT_EQ(0, std::memcmp(three, got, sizeof got));
  EXPECT_CODE(kSimStatusFifoWrongDirection, h->pushElements(p, kIn, three, 3, &n));
  EXPECT_CODE(kSimStatusFifoWrongDirection, h->takeElements(p, kOut, got, 3, &n));
  EXPECT_CODE(kSimStatusFifoWrongDirection, h->moveElements(p, kOut, kIn, &n));
  EXPECT_CODE(kSimStatusUnknownFifo, h->fifoAvailable(p, 9, &n));
  EXPECT_CODE(kSimStatusInvalidArgument, h->takeElements(p, kIn, nullptr, 3, &n));

  // Interrupts.
  KavrelIrqContext context = nullptr;
  uint32_t asserted = 0;
  KavrelBool timedOut = 1;
  // Done is interrupt 0, so its mask is 1; bit 5 belongs to no interrupt of this bitfile.
  EXPECT_CODE(kSimStatusUnknownIrq, h->raiseIrqs(p, 1u << 5));
  ASSERT_CODE(0, KavrelDll_ReserveIrqContext(s, &context));
  EXPECT_CODE(kStatusIrqTimeout, KavrelDll_WaitOnIrqs(s, context, 1, 0, &asserted, &timedOut))
      << "undeclared bits raise nothing";
  EXPECT_CODE(0, h->raiseIrqs(p, 1));
  // The endless timeout relies on the raise just above, which stays pending until the wait
  // collects it.
  EXPECT_CODE(0, KavrelDll_WaitOnIrqs(s, context, 1, kForever, &asserted, &timedOut));
  EXPECT_EQ(1u, asserted);
  EXPECT_CODE(0, KavrelDll_UnreserveIrqContext(s, context));

  // Stops the image but leaves the session and the model instance in place, so the port can still
  // be asked whether it runs.
  EXPECT_CODE(0, KavrelDll_Abort(s));
  EXPECT_EQ(0, h->running(p));
}

}  // namespace
