// Fuzz target: the simulated target's bitfile parser.
//
// The input is a bitfile's text. The parser either accepts it, and then what it
// built is consistent (every name and number unique and found through its map,
// every size within the format's limits, every behaviour pointing at a register
// or FIFO of the right kind), or it refuses it with one of the bitfile status
// codes and a sentence saying why. Nothing else may come out of it. The
// description that tools read of a bitfile agrees with the parser: it is refused
// with the same code and sentence, or it is JSON listing what the parser built.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include "bitfile.h"
#include "fuzz_check.h"
#include "kavrel_sim/kavrel_sim.h"
#include "model_config.h"
#include "models/builtin_models.h"
#include "status.h"

namespace {

using namespace kavrel_sim;

bool isBitfileRefusal(Status code) {
  switch (code) {
    case kSimStatusBitfileMalformed:
    case kSimStatusBitfileInvalid:
    case kSimStatusBitfileVersionUnsupported:
    case kSimStatusNotABitfile:
    case kSimStatusBitfileTooLarge:
    case kSimStatusBitfileTooDeep:
    case kSimStatusTooManyRegisters:
    case kSimStatusRegisterStorageTooLarge:
    case kSimStatusTooManyFifos:
    case kSimStatusFifoStorageTooLarge:
    case kSimStatusTooManyModels:
      return true;
    default:
      return false;
  }
}

// The nesting of arrays and objects outside texts, counted on the raw bytes.
size_t nesting(const std::string& text) {
  size_t depth = 0, deepest = 0;
  bool inText = false, escaped = false;
  for (char c : text) {
    if (inText) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inText = false;
      }
    } else if (c == '"') {
      inText = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

// The folder of "/fuzz/input.json" as the reader resolves the plugins in it.
const std::string& fuzzFolder() {
  static const std::string folder =
      (std::filesystem::absolute("/fuzz") / "").lexically_normal().u8string();
  return folder;
}

void checkAccepted(const Bitfile& b, const std::string& text) {
  FUZZ_CHECK(b.text == text);
  FUZZ_CHECK(text.size() <= kMaxBitfileBytes);
  FUZZ_CHECK(nesting(text) <= kMaxBitfileNesting);
  FUZZ_CHECK(b.registers.size() <= kMaxRegisters);
  FUZZ_CHECK(b.fifos.size() <= kMaxFifos);
  FUZZ_CHECK(b.model.size() <= kMaxModels);
  size_t registerBytes = 0, ringBytes = 0;
  for (const RegisterDef& r : b.registers) registerBytes += r.byteSize();
  for (const FifoDef& f : b.fifos) ringBytes += roundFifoDepth(f.depth) * f.elementSize;
  FUZZ_CHECK(registerBytes <= kMaxRegisterBytes);
  FUZZ_CHECK(ringBytes <= kMaxFifoStorageBytes);
  FUZZ_CHECK(!b.image.empty() && !b.signature.empty());
  FUZZ_CHECK(b.interfaceVersion >= 0 && b.interfaceVersion <= 3);

  FUZZ_CHECK(b.registerByOffset.size() == b.registers.size());
  FUZZ_CHECK(b.registerByName.size() == b.registers.size());
  for (size_t i = 0; i < b.registers.size(); ++i) {
    const RegisterDef& r = b.registers[i];
    FUZZ_CHECK(!r.name.empty());
    FUZZ_CHECK(r.offset <= 0x7FFFFFFF);
    FUZZ_CHECK(r.length >= 1 && r.length <= kMaxRegisterLength);
    FUZZ_CHECK(r.initial.size() == r.length * trevo::elementTypeSize(r.type));
    if (r.type == ElementType::Bool) {
      for (uint8_t v : r.initial) FUZZ_CHECK(v == 0 || v == 1);
    }
    FUZZ_CHECK(b.registerByOffset.at(r.offset) == i);
    FUZZ_CHECK(b.registerByName.at(r.name) == i);
  }

  FUZZ_CHECK(b.fifoByNumber.size() == b.fifos.size());
  FUZZ_CHECK(b.fifoByName.size() == b.fifos.size());
  for (size_t i = 0; i < b.fifos.size(); ++i) {
    const FifoDef& f = b.fifos[i];
    FUZZ_CHECK(!f.name.empty());
    FUZZ_CHECK(f.number <= kMaxFifoNumber);
    FUZZ_CHECK(f.depth >= 1 && f.depth <= kMaxFifoDepth);
    FUZZ_CHECK(f.elementSize >= 1 && f.elementSize <= kMaxCompositeSize);
    if (!f.composite) FUZZ_CHECK(f.elementSize == trevo::elementTypeSize(f.type));
    FUZZ_CHECK(roundFifoDepth(f.depth) * f.elementSize <= kMaxFifoBytes);
    FUZZ_CHECK(b.fifoByNumber.at(f.number) == i);
    FUZZ_CHECK(b.fifoByName.at(f.name) == i);
  }

  uint32_t mask = 0;
  for (const IrqDef& q : b.irqs) {
    FUZZ_CHECK(q.number < kIrqCount);
    FUZZ_CHECK((mask & (1u << q.number)) == 0);
    mask |= 1u << q.number;
  }
  FUZZ_CHECK(mask == b.irqMask);

  for (const BehaviourDef& m : b.model) {
    if (m.isPlugin()) {
      // A plugin stays inside the bitfile's folder (on Windows "/fuzz" lies on
      // the current drive, and folders are separated by '\\').
      FUZZ_CHECK(m.kind == "plugin");
      FUZZ_CHECK(m.library.rfind(fuzzFolder(), 0) == 0);
      FUZZ_CHECK(m.library.find("/../") == std::string::npos);
      FUZZ_CHECK(m.library.find("\\..\\") == std::string::npos);
      FUZZ_CHECK(m.sha256.empty() || m.sha256.size() == 64);
    } else {
      // A built-in model is one of the registry, and describes what it checked.
      FUZZ_CHECK(m.builtin == builtinModel(m.kind) && m.library.empty());
      FUZZ_CHECK(!describeModelConfig(*m.builtin, b, m.config, m.where).summary.empty());
    }
    // The text handed to the model is an object the model can read again.
    FUZZ_CHECK(nlohmann::json::accept(m.config));
  }

  // The text without the bitstream is JSON again, without that member.
  const nlohmann::json stripped = nlohmann::json::parse(b.textWithoutBitstream);
  FUZZ_CHECK(stripped.is_object() && !stripped.contains("bitstream"));
}

// The description of text through the C function, or its code and sentence.
struct Description {
  int32_t code = 0;
  std::string json;
  std::string sentence;
};

Description describeText(const std::string& text) {
  Description d;
  d.code = kavrelsim_describeBitfileText(
      text.data(), text.size(), "/fuzz/input.json",
      [](const char* json, size_t length, void* context) {
        static_cast<std::string*>(context)->assign(json, length);
      },
      &d.json);
  d.sentence = lastErrorText();
  return d;
}

template <typename Defs>
void checkNames(const nlohmann::json& listed, const Defs& defs) {
  FUZZ_CHECK(listed.is_array() && listed.size() == defs.size());
  for (size_t i = 0; i < defs.size(); ++i) FUZZ_CHECK(listed[i].at("name") == defs[i].name);
}

void checkDescription(const Bitfile& b, const Description& d) {
  FUZZ_CHECK(d.code == 0);
  const nlohmann::json j = nlohmann::json::parse(d.json);
  checkNames(j.at("registers"), b.registers);
  checkNames(j.at("fifos"), b.fifos);
  checkNames(j.at("interrupts"), b.irqs);
  FUZZ_CHECK(j.at("model").size() == b.model.size());
  FUZZ_CHECK(j.at("image") == b.image && j.at("signature") == b.signature);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const Description description = describeText(text);
  try {
    const std::shared_ptr<const Bitfile> b = parseBitfile(text, "/fuzz/input.json");
    FUZZ_CHECK(b != nullptr);
    checkAccepted(*b, text);
    checkDescription(*b, description);
  } catch (const SimError& e) {
    FUZZ_CHECK(description.code == e.code() && description.sentence == lastErrorText());
    if (!isBitfileRefusal(e.code())) {
      std::fprintf(stderr, "refused with %d: %s\n", e.code(), lastErrorText());
    }
    FUZZ_CHECK(isBitfileRefusal(e.code()));
    FUZZ_CHECK(*lastErrorText() != '\0');
    // Only a text whose brackets really nest too deep is refused for it.
    if (e.code() == kSimStatusBitfileTooDeep) FUZZ_CHECK(nesting(text) > kMaxBitfileNesting);
  }
  // Any other exception leaves this function and the fuzzer reports it.
  return 0;
}
