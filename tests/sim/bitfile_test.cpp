// Bitfiles: what open refuses, what the bitfile queries return, and the
// description that tools read of a bitfile.
#include <cstring>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "sim_test_support.h"

namespace {

using namespace simtest;

// Returns only the code, since the session object is local and ends with the call. Callers that
// want the sentence read kavrelsim_lastErrorText afterwards, so that text must outlive the session
// that caused it. A null signature asks for no comparison.
int32_t openCode(const std::string& path, const char* signature = nullptr) {
  Session s = object("sim0");
  Status st;
  s->open(path.c_str(), signature, 0, st);
  return st.code();
}

// What kavrelsim_describeBitfile(Text) answered: its code, the JSON it handed
// over (how many times), and the sentence after it.
struct Described {
  int32_t code = 0;
  std::string json;
  // Counted rather than kept as a flag, so that a test can tell no delivery from an empty one, and
  // one from two.
  int deliveries = 0;
  std::string sentence;
};

// The context pointer is the Described that the two helpers below pass along. The text is copied
// by its length, so the test keeps it after the call whatever becomes of the buffer.
void receive(const char* json, size_t length, void* context) {
  auto* d = static_cast<Described*>(context);
  d->json.assign(json, length);
  ++d->deliveries;
  // The length leaves out the terminator, yet a NUL must follow the last byte, so that a C
  // receiver can use the text as a string without copying it.
  EXPECT_EQ('\0', json[length]);
}

Described describePath(const std::string& path) {
  Described d;
  // The receiver writes into this local d, so the delivery has to happen before the call returns:
  // d is handed back right afterwards.
  d.code = kavrelsim_describeBitfile(path.c_str(), receive, &d);
  // Read at once, because a later call replaces the sentence; a call that succeeds leaves it
  // empty.
  d.sentence = kavrelsim_lastErrorText();
  return d;
}

// The same as describePath, but from text already in memory. The origin takes the place of the
// path: passing the path a file would have makes both answers comparable word for word.
Described describeText(const std::string& text, const std::string& origin) {
  Described d;
  d.code = kavrelsim_describeBitfileText(text.data(), text.size(), origin.c_str(), receive, &d);
  d.sentence = kavrelsim_lastErrorText();
  return d;
}

// Each case is written to a file and goes through the open, the check and both descriptions. The
// open's sentence is the reference, and the other three must give the same code and the same
// sentence, so the routes cannot drift apart in what they refuse.
TEST(SimBitfile, OpenRefusesBadBitfilesWithTheirOwnCodes) {
  // Left unclosed after the kind, so that a case can add members such as a length, or end the
  // object with "}" and start a second register. The case has to supply the closing "}]" itself.
  const std::string reg =
      "\"registers\": [{\"name\": \"R\", \"offset\": 0, \"type\": \"U32\", "
      "\"kind\": \"control\"";
  // One FIFO object, also unclosed. Unlike reg it holds neither the "fifos" member name nor the
  // opening bracket, so a case writes those before it and the closing ones after it.
  const std::string fifo =
      "{\"name\": \"F\", \"number\": 0, \"direction\": \"hostToTarget\", "
      "\"type\": \"U32\"";
  // Several numbers are chosen at an edge. 128 is one more than an I8 can hold; 2147483648 has bit
  // 31 set and no other; 65536 elements of 65536 bytes ask for a ring of 4294967296 bytes,
  // although neither number is large alone. A new case should break one rule only, or the sentence
  // may speak of another mistake.
  struct Case {
    const char* what;
    std::string text;
    int32_t code;
    const char* mentions;  // a word the error text must contain
  } cases[] = {
      {"not JSON", "{\"format\": ", kSimStatusBitfileMalformed, "parse"},
      {"empty file", "", kSimStatusBitfileMalformed, "parse"},
      {"other JSON", "{\"hello\": 1}", kSimStatusNotABitfile, "format"},
      {"JSON array", "[1, 2]", kSimStatusNotABitfile, "format"},
      {"format version 2", bitfileText("", "AB12", "2"), kSimStatusBitfileVersionUnsupported,
       "version"},
      {"format version as text", bitfileText("", "AB12", "\"1\""),
       kSimStatusBitfileVersionUnsupported, "version"},
      {"no signature",
       "{\"format\": \"kavrel-sim-bitfile\", \"formatVersion\": 1, \"image\": \"x\"}",
       kSimStatusBitfileInvalid, "signature"},
      {"unknown top-level member", bitfileText("\"fifo\": []"), kSimStatusBitfileInvalid,
       "unknown member \"fifo\"; did you mean \"fifos\"?"},
      {"interface version 4", bitfileText("\"interfaceVersion\": 4"), kSimStatusBitfileInvalid,
       "interfaceVersion"},
      {"unknown element type",
       bitfileText("\"registers\": [{\"name\": \"R\", \"offset\": 0, \"type\": \"U33\", \"kind\": "
                   "\"control\"}]"),
       kSimStatusBitfileInvalid,
       "\"U33\" (one of Bool, U8, U16, U32, U64, I8, I16, I32, I64, Sgl, Dbl)"},
      {"bad kind",
       bitfileText("\"registers\": [{\"name\": \"R\", \"offset\": 0, \"type\": \"U8\", \"kind\": "
                   "\"input\"}]"),
       kSimStatusBitfileInvalid, "kind"},
      {"offset with the flag bit",
       bitfileText("\"registers\": [{\"name\": \"R\", \"offset\": 2147483648, \"type\": \"U8\", "
                   "\"kind\": \"control\"}]"),
       kSimStatusBitfileInvalid, "offset"},
      {"duplicate offset",
       bitfileText(reg +
                   "}, {\"name\": \"S\", \"offset\": 0, \"type\": \"U8\", \"kind\": \"control\"}]"),
       kSimStatusBitfileInvalid, "offset"},
      // A NUL would make "a" and "a\u0000" two names that C callers cannot tell apart;
      // other control characters would reach a terminal.
      {"register names that differ by a NUL",
       bitfileText(reg + "}, {\"name\": \"R\\u0000\", \"offset\": 4, \"type\": \"U8\", "
                         "\"kind\": \"control\"}]"),
       kSimStatusBitfileInvalid, "registers[1].name: must not hold a control character"},
      {"a register name of only a NUL",
       bitfileText("\"registers\": [{\"name\": \"\\u0000\", \"offset\": 0, \"type\": \"U8\", "
                   "\"kind\": \"control\"}]"),
       kSimStatusBitfileInvalid, "registers[0].name: must not hold a control character"},
      {"an escape sequence in a FIFO name",
       bitfileText("\"fifos\": [{\"name\": \"F\\u001b[2J\", \"number\": 0, \"direction\": "
                   "\"hostToTarget\", \"type\": \"U8\"}]"),
       kSimStatusBitfileInvalid, "fifos[0].name: must not hold a control character"},
      {"a line end in the image name",
       "{\"format\": \"kavrel-sim-bitfile\", \"formatVersion\": 1, \"image\": \"x\\ny\", "
       "\"signature\": \"AB12\"}",
       kSimStatusBitfileInvalid, "image.image: must not hold a control character"},
      {"a tab in an interrupt name",
       bitfileText("\"interrupts\": [{\"name\": \"I\\tJ\", \"number\": 0}]"),
       kSimStatusBitfileInvalid, "interrupts[0].name: must not hold a control character"},
      {"duplicate register name",
       bitfileText(reg +
                   "}, {\"name\": \"R\", \"offset\": 4, \"type\": \"U8\", \"kind\": \"control\"}]"),
       kSimStatusBitfileInvalid, "name"},
      {"initial out of range",
       bitfileText("\"registers\": [{\"name\": \"R\", \"offset\": 0, \"type\": \"I8\", \"kind\": "
                   "\"control\", \"initial\": 128}]"),
       kSimStatusBitfileInvalid, "I8"},
      {"negative initial for unsigned", bitfileText(reg + ", \"initial\": -1}]"),
       kSimStatusBitfileInvalid, "U32"},
      {"initial array of wrong length", bitfileText(reg + ", \"length\": 3, \"initial\": [1, 2]}]"),
       kSimStatusBitfileInvalid, "3"},
      {"length 0", bitfileText(reg + ", \"length\": 0}]"), kSimStatusBitfileInvalid, "length"},
      {"duplicate FIFO number",
       bitfileText("\"fifos\": [" + fifo +
                   "}, {\"name\": \"G\", \"number\": 0, \"direction\": \"hostToTarget\", \"type\": "
                   "\"U8\"}]"),
       kSimStatusBitfileInvalid, "number"},
      {"bad direction",
       bitfileText("\"fifos\": [{\"name\": \"F\", \"number\": 0, \"direction\": \"up\", \"type\": "
                   "\"U8\"}]"),
       kSimStatusBitfileInvalid, "direction"},
      {"composite without size",
       bitfileText("\"fifos\": [{\"name\": \"F\", \"number\": 0, \"direction\": \"hostToTarget\", "
                   "\"type\": \"Composite\"}]"),
       kSimStatusBitfileInvalid, "elementSize"},
      {"depth 0", bitfileText("\"fifos\": [" + fifo + ", \"depth\": 0}]"), kSimStatusBitfileInvalid,
       "depth"},
      {"ring too large",
       bitfileText("\"fifos\": [{\"name\": \"F\", \"number\": 0, \"direction\": \"hostToTarget\", "
                   "\"type\": \"Composite\", \"elementSize\": 65536, \"depth\": 65536}]"),
       kSimStatusBitfileInvalid, "depth"},
      {"interrupt 32", bitfileText("\"interrupts\": [{\"name\": \"I\", \"number\": 32}]"),
       kSimStatusBitfileInvalid, "number"},
      {"loopback into a host-to-target FIFO",
       bitfileText(
           "\"fifos\": [" + fifo +
           "}, {\"name\": \"G\", \"number\": 1, \"direction\": \"hostToTarget\", \"type\": "
           "\"U32\"}], \"model\": [{\"kind\": \"loopback\", \"from\": \"F\", \"to\": \"G\"}]"),
       kSimStatusBitfileInvalid, "to"},
      {"loopback of two element types",
       bitfileText(
           "\"fifos\": [" + fifo +
           "}, {\"name\": \"G\", \"number\": 1, \"direction\": \"targetToHost\", \"type\": "
           "\"I32\"}], \"model\": [{\"kind\": \"loopback\", \"from\": \"F\", \"to\": \"G\"}]"),
       kSimStatusBitfileInvalid, "type"},
      {"loopback of an unknown FIFO",
       bitfileText("\"model\": [{\"kind\": \"loopback\", \"from\": \"F\", \"to\": \"G\"}]"),
       kSimStatusBitfileInvalid, "\"F\""},
      {"counter on a control",
       bitfileText(reg + "}], \"model\": [{\"kind\": \"counter\", \"indicator\": \"R\"}]"),
       kSimStatusBitfileInvalid, "indicator"},
      {"irqOnWrite of an undeclared interrupt",
       bitfileText(reg +
                   "}], \"model\": [{\"kind\": \"irqOnWrite\", \"control\": \"R\", \"irq\": 2}]"),
       kSimStatusBitfileInvalid, "irq"},
      {"unknown behaviour", bitfileText("\"model\": [{\"kind\": \"dsp\"}]"),
       kSimStatusBitfileInvalid, "dsp"},
  };
  // Numbers the files bad0.json, bad1.json and so on. With a path of its own, no case can meet
  // what was read for an earlier one.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = writeFile("bad" + std::to_string(n++) + ".json", c.text);
    EXPECT_CODE(c.code, openCode(path));
    // Copied into a string now, because the calls below set the library's text again and each is
    // compared with this copy.
    const std::string sentence = kavrelsim_lastErrorText();
    // Only a fragment is looked for, so the wording around it may change; a case that gives a
    // longer fragment, such as the "did you mean" one, pins that much of the sentence.
    EXPECT_NE(std::string::npos, sentence.find(c.mentions))
        << "\"" << sentence << "\" should mention " << c.mentions;
    EXPECT_CODE(c.code, kavrelsim_checkBitfile(path.c_str()));
    EXPECT_EQ(sentence, kavrelsim_lastErrorText());
    // A description is refused as the open is, and nothing is handed over.
    for (const Described& d : {describePath(path), describeText(c.text, path)}) {
      EXPECT_CODE(c.code, d.code);
      // Equal sentences are possible for the text form too because the file's path is passed as
      // its origin.
      EXPECT_EQ(sentence, d.sentence);
      EXPECT_EQ(0, d.deliveries);
    }
  }
  // These need no text, so they stand outside the table: a path that names nothing, then one that
  // names a folder.
  EXPECT_CODE(kSimStatusBitfileNotFound, openCode(kBitfiles + "/no-such-file.json"));
  // The folder exists but is no file, and is reported with the same code as a missing one.
  EXPECT_CODE(kSimStatusBitfileNotFound, openCode(kBitfiles));
  // A null path is a mistake in the call and not a file that could not be found, so it has a
  // different code.
  EXPECT_CODE(kSimStatusInvalidArgument, kavrelsim_checkBitfile(nullptr));
}

TEST(SimBitfile, DescriptionListsWhatTheBitfileDeclaresInItsOrder) {
  // Members in an order of their own, a plugin whose configuration is not in
  // alphabetical order, and every default left to the target.
  const std::string text = bitfileText(
      "\"registers\": [{\"offset\": 8, \"name\": \"Gain\", \"type\": \"U32\", \"kind\": "
      "\"control\"},"
      " {\"name\": \"Ticks\", \"offset\": 0, \"type\": \"U64\", \"kind\": \"indicator\"},"
      " {\"name\": \"Taps\", \"offset\": 16, \"type\": \"I16\", \"kind\": \"control\", \"length\": "
      "4}],"
      " \"fifos\": [{\"name\": \"In\", \"number\": 3, \"direction\": \"hostToTarget\", \"type\": "
      "\"I32\","
      " \"depth\": 100}, {\"name\": \"Out\", \"number\": 1, \"direction\": \"targetToHost\","
      " \"type\": \"I32\"}, {\"name\": \"Frames\", \"number\": 2, \"direction\": \"targetToHost\","
      " \"type\": \"Composite\", \"elementSize\": 12}],"
      " \"interrupts\": [{\"name\": \"Done\", \"number\": 7}],"
      " \"model\": [{\"kind\": \"loopback\", \"from\": \"In\", \"to\": \"Out\"},"
      " {\"kind\": \"counter\", \"indicator\": \"Ticks\", \"step\": -3},"
      " {\"kind\": \"irqOnWrite\", \"control\": \"Gain\", \"irq\": \"Done\"},"
      " {\"kind\": \"plugin\", \"library\": \"models/sum.so\", \"config\": {\"z\": 1, \"a\": "
      "[true],"
      " \"m\": {\"y\": 2, \"b\": 3}}}]");
  // The file is needed for describePath; describeText gets the same text with this path as its
  // origin, so one expected value serves both.
  const std::string path = writeFile("described.json", text);
  // The plugin's relative library path is resolved against this folder. Cutting at the last '/'
  // relies on writeFile joining folder and name with that character.
  const std::string folder = path.substr(0, path.rfind('/'));
  // An ordered_json keeps members as written, where plain json would sort them by name and hide a
  // wrong order. The expected text also shows what is filled in: a length of 1, an element size of
  // 4 for I32, null for a depth left to the target, and the number 7 for the interrupt that the
  // model names as "Done".
  nlohmann::ordered_json expected = nlohmann::ordered_json::parse(R"({
    "bitfile": "", "image": "small", "signature": "AB12", "formatVersion": 1,
    "interfaceVersion": null,
    "registers": [
      {"name": "Gain", "offset": 8, "type": "U32", "kind": "control", "length": 1},
      {"name": "Ticks", "offset": 0, "type": "U64", "kind": "indicator", "length": 1},
      {"name": "Taps", "offset": 16, "type": "I16", "kind": "control", "length": 4}],
    "fifos": [
      {"name": "In", "number": 3, "direction": "hostToTarget", "type": "I32", "elementSize": 4,
       "depth": 100},
      {"name": "Out", "number": 1, "direction": "targetToHost", "type": "I32", "elementSize": 4,
       "depth": null},
      {"name": "Frames", "number": 2, "direction": "targetToHost", "type": "Composite",
       "elementSize": 12, "depth": null}],
    "interrupts": [{"name": "Done", "number": 7}],
    "model": [
      {"kind": "loopback", "from": "In", "to": "Out", "summary": "In -> Out"},
      {"kind": "counter", "indicator": "Ticks", "step": -3, "summary": "Ticks step -3"},
      {"kind": "irqOnWrite", "control": "Gain", "irq": 7, "summary": "Gain raises Done"},
      {"kind": "plugin", "library": "models/sum.so", "path": "",
       "sha256": null, "config": {"z": 1, "a": [true], "m": {"y": 2, "b": 3}}}]})");
  // Paths as the system writes them (folders separated by '\' on Windows), set as
  // values so that no character of theirs needs escaping in the text above.
  expected["bitfile"] = path;
  // Index 3 is the plugin, the fourth entry of the model list. The path is built from text alone:
  // lexically_normal does not look at the disk, so models/sum.so need not exist for the
  // description to name it.
  expected["model"][3]["path"] =
      (std::filesystem::u8path(folder) / "models" / "sum.so").lexically_normal().u8string();
  for (const Described& d : {describePath(path), describeText(text, path)}) {
    // An assertion and not an expectation, because after a failure d.json would be empty and
    // parsing it below would throw.
    ASSERT_CODE(0, d.code) << d.sentence;
    EXPECT_EQ(1, d.deliveries);
    EXPECT_EQ("", d.sentence);
    // Compared as text, so that an order that differs shows.
    EXPECT_EQ(expected.dump(), nlohmann::ordered_json::parse(d.json).dump());
  }
  // The shipped test bitfile is described as a whole: every list is there.
  const Described full = describePath(kFull);
  ASSERT_CODE(0, full.code) << full.sentence;
  const nlohmann::json j = nlohmann::json::parse(full.json);
  // The count follows the library's number of element types: one more type needs two more
  // registers in the shipped bitfile, or this fails.
  EXPECT_EQ(2 * trevo::kElementTypeCount + 4, j.at("registers").size());
  // Plain json here, so the order of the members is not compared. Looking at back() also shows
  // that the list was described down to its last register.
  EXPECT_EQ(nlohmann::json({{"name", "Coefficients"},
                            {"offset", kCoefficients},
                            {"type", "Dbl"},
                            {"kind", "indicator"},
                            {"length", 3}}),
            j.at("registers").back());
  EXPECT_EQ(8u, j.at("fifos").size());
}

TEST(SimBitfile, DescriptionRefusesMissingArgumentsAndOversizedTexts) {
  const std::string text = bitfileText("");
  // One receiver target for all the calls, so its count sums up whatever any of them delivers.
  Described d;
  // The calls run while the table is being filled, and code holds the answer of each; the loop
  // only compares. The two null texts differ on purpose: null with a length of 4 is a bad
  // argument, while null with a length of 0 is an empty text, malformed like an empty file.
  struct Case {
    const char* what;
    int32_t code;
    int32_t expected;
  } cases[] = {
      {"no path", kavrelsim_describeBitfile(nullptr, receive, &d), kSimStatusInvalidArgument},
      {"no receiver", kavrelsim_describeBitfile(kFull.c_str(), nullptr, &d),
       kSimStatusInvalidArgument},
      {"no text", kavrelsim_describeBitfileText(nullptr, 4, "x.json", receive, &d),
       kSimStatusInvalidArgument},
      {"no origin", kavrelsim_describeBitfileText(text.data(), text.size(), nullptr, receive, &d),
       kSimStatusInvalidArgument},
      {"no receiver of a text",
       kavrelsim_describeBitfileText(text.data(), text.size(), "x.json", nullptr, &d),
       kSimStatusInvalidArgument},
      // Refused for its length alone: nothing at text is read.
      {"a text past the size limit",
       kavrelsim_describeBitfileText(text.data(), SIZE_MAX, "x.json", receive, &d),
       kSimStatusBitfileTooLarge},
      {"no text at all", kavrelsim_describeBitfileText(nullptr, 0, "x.json", receive, &d),
       kSimStatusBitfileMalformed},
  };
  for (const Case& c : cases) EXPECT_CODE(c.expected, c.code) << c.what;
  // A single zero covers the whole table, since every call that had a receiver shared this d.
  EXPECT_EQ(0, d.deliveries);
}

TEST(SimBitfile, GoodBitfilesCheckCleanly) {
  EXPECT_CODE(0, kavrelsim_checkBitfile(kFull.c_str()));
  // Success must leave an empty sentence, so that a program showing the text does not show that of
  // an older failure.
  EXPECT_STREQ("", kavrelsim_lastErrorText());
  // The smallest bitfile the helper makes: registers, FIFOs, interrupts and models may all be left
  // out.
  EXPECT_CODE(0, kavrelsim_checkBitfile(writeFile("min.json", bitfileText("")).c_str()));
}

TEST(SimBitfile, SignatureMustMatchWhenGiven) {
  EXPECT_CODE(0, openCode(kFull, kFullSignature));
  // An empty signature counts as none given, just like a null one.
  EXPECT_CODE(0, openCode(kFull, ""));
  EXPECT_CODE(kSimStatusSignatureMismatch, openCode(kFull, "5EED0001CAFF"));
  // Lower-case digits are refused too, so a caller has to pass the signature exactly as the
  // bitfile writes it.
  EXPECT_CODE(kSimStatusSignatureMismatch, openCode(kFull, "5eed0001cafe"));
}

TEST(SimBitfile, QueriesReturnTheBitfilesOwnData) {
  Session s = openSession();
  ASSERT_TRUE(s);
  // Opened as binary so that no line end is translated: the session's text is compared with the
  // file byte for byte.
  std::ifstream in(kFull, std::ios::binary);
  std::stringstream file;
  file << in.rdbuf();

  Status st;
  const char* contents = s->getBitfileContents(st);
  ASSERT_CODE(0, st.code());
  EXPECT_EQ(file.str(), contents);

  const char* stripped = nullptr;
  uint32_t strippedLength = 0;
  s->getBitfileWithoutBitstream(&stripped, &strippedLength, st);
  ASSERT_CODE(0, st.code());
  // The reported length leaves out the terminator, as it does for the signature below.
  EXPECT_EQ(strlen(stripped), strippedLength);
  EXPECT_EQ(nullptr, strstr(stripped, "bitstream"));
  // Shows that the full text does hold a bitstream; without this the line above would also pass
  // for a bitfile that never had one. The next line shows that the rest was not cut away with it.
  EXPECT_NE(nullptr, strstr(contents, "bitstream"));
  EXPECT_NE(nullptr, strstr(stripped, "\"FramesOut\""));

  const char* signature = nullptr;
  uint32_t signatureLength = 0;
  s->getBitfileSignature(&signature, &signatureLength, st);
  ASSERT_CODE(0, st.code());
  EXPECT_STREQ(kFullSignature, signature);
  EXPECT_EQ(strlen(kFullSignature), signatureLength);

  // Zeroed first, so that a lookup that succeeds without filling in the indicator flag or the
  // length fails the comparisons below.
  KavrelSimRegisterInfo reg{};
  // Name and output both travel as integers, so the compiler cannot check them: the second must be
  // the address of a KavrelSimRegisterInfo, and for the FIFO lookup that of a KavrelSimFifoInfo.
  s->findRegisterPrivate(reinterpret_cast<uintptr_t>("Coefficients"),
                         reinterpret_cast<uintptr_t>(&reg), 0, st);
  ASSERT_CODE(0, st.code());
  EXPECT_EQ(kCoefficients, reg.offset);
  EXPECT_EQ(static_cast<uint32_t>(trevo::ElementType::Dbl), reg.elementType);
  EXPECT_EQ(1u, reg.indicator);
  EXPECT_EQ(3u, reg.length);

  KavrelSimFifoInfo fifo{};
  s->findFifoPrivate(reinterpret_cast<uintptr_t>("FramesOut"), reinterpret_cast<uintptr_t>(&fifo),
                     0, st);
  ASSERT_CODE(0, st.code());
  EXPECT_EQ(uint32_t{kFramesOut}, fifo.number);
  // A composite has no size of its own, unlike U32 or Dbl, so its elementSize below has to come
  // from the bitfile.
  EXPECT_EQ(uint32_t{KAVREL_SIM_ELEMENT_COMPOSITE}, fifo.elementType);
  EXPECT_EQ(1u, fifo.targetToHost);
  EXPECT_EQ(kFrameSize, fifo.elementSize);
  EXPECT_EQ(64u, fifo.depth);

  const char* name = nullptr;
  // The function writes a text pointer through the integer that holds the address of name.
  s->clientFunctionCall(kSimClientImageName, reinterpret_cast<uintptr_t>(&name), 0, 0, 0, 0, st);
  ASSERT_CODE(0, st.code());
  EXPECT_STREQ("sim-test-image", name);
  // The variable is used again on purpose: a call that wrote nothing would leave the image name in
  // it and fail the next comparison.
  s->clientFunctionCall(kSimClientTargetName, reinterpret_cast<uintptr_t>(&name), 0, 0, 0, 0, st);
  EXPECT_STREQ("sim0", name);

  // Both start at 0, so if neither call writes an endpoint they stay equal and the test fails.
  uint32_t endpoint = 0, other = 0;
  s->getPeerToPeerFifoEndpoint(kOutput, &endpoint, st);
  s->getPeerToPeerFifoEndpoint(kInput, &other, st);
  ASSERT_CODE(0, st.code());
  EXPECT_NE(endpoint, other);

  // The calls are stored as functions so that each runs with a status made for it. They capture
  // the session and the outputs by reference and must therefore run inside this test.
  struct Failing {
    const char* what;
    std::function<void(CallStatus*)> call;
    int32_t code;
  } failing[] = {
      {"unknown register name",
       [&](CallStatus* c) {
         s->findRegisterPrivate(reinterpret_cast<uintptr_t>("Nope"),
                                reinterpret_cast<uintptr_t>(&reg), 0, c);
       },
       kSimStatusUnknownRegisterName},
      {"unknown FIFO name",
       [&](CallStatus* c) {
         s->findFifoPrivate(reinterpret_cast<uintptr_t>("Count"),
                            reinterpret_cast<uintptr_t>(&fifo), 0, c);
       },
       kSimStatusUnknownFifoName},
      {"lookup without output",
       [&](CallStatus* c) {
         // Only the output address is missing here, and the answer is a bad argument, not an
         // unknown name.
         s->findRegisterPrivate(reinterpret_cast<uintptr_t>("Count"), 0, 0, c);
       },
       kSimStatusInvalidArgument},
      {"unknown client function",
       [&](CallStatus* c) { s->clientFunctionCall(99, 0, 0, 0, 0, 0, c); },
       kSimStatusUnknownClientFunction},
      {"endpoint of an unknown FIFO",
       [&](CallStatus* c) { s->getPeerToPeerFifoEndpoint(40, &endpoint, c); },
       kSimStatusUnknownFifo},
      {"the reserved operation", [&](CallStatus* c) { s->reservedOperation(c); },
       kStatusNotSupported},
  };
  for (const Failing& f : failing) {
    // A new status for each call, so the code compared is the one this call gave and not one left
    // from the call before.
    Status fs;
    f.call(fs);
    EXPECT_CODE(f.code, fs.code()) << f.what;
  }
}

TEST(SimBitfile, ContentsStayWithTheSessionObject) {
  // Two sessions with the same image keep their own copies of the text.
  const std::string text = bitfileText("\"comment\": \"first\"", "SAME");
  // Both texts carry the signature SAME and use one path, so neither could tell the two sessions'
  // bitfiles apart; only the comment differs.
  const std::string path = writeFile("same.json", text);
  Session a = openSession(path);
  // The temporary stream closes at the end of this statement, so the new text is on disk before b
  // opens it. "second" is one letter longer than "first", so the file's size changes as well.
  std::ofstream(path, std::ios::binary) << bitfileText("\"comment\": \"second\"", "SAME");
  Session b = openSession(path);
  ASSERT_TRUE(a && b);
  Status st;
  // Asked for only after b has opened, so it would show if that open had replaced the text a
  // holds.
  const char* ca = a->getBitfileContents(st);
  const char* cb = b->getBitfileContents(st);
  ASSERT_CODE(0, st.code());
  EXPECT_NE(nullptr, strstr(ca, "first"));
  EXPECT_NE(nullptr, strstr(cb, "second"));
  b.close();
  // Asked for again after b has closed, since closing one session must not take the other's text
  // with it.
  EXPECT_NE(nullptr, strstr(a->getBitfileContents(st), "first"));
}

TEST(SimBitfile, QueriesNeedAnOpenBitfile) {
  Session s = object();
  Status st;
  // The null pointer comes along with the code, so a caller has to look at the status before using
  // the result as text.
  EXPECT_EQ(nullptr, s->getBitfileContents(st));
  EXPECT_CODE(kSimStatusNotOpen, st.code());
}

}  // namespace
