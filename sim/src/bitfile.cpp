#include "bitfile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <type_traits>

#include "bitfile_json.h"
#include "bitfile_words.h"
#include "control_characters.h"
#include "model_config.h"
#include "models/builtin_models.h"
#include "platform/files.h"
#include "status.h"

namespace kavrel_sim {
namespace {

using json = nlohmann::ordered_json;

// Never returns, so a caller may use the value it has just checked without an else. where is a
// path into the text such as registers[2].offset.
[[noreturn]] void invalid(const std::string& where, const std::string& what) {
  failWithText(kSimStatusBitfileInvalid, where + ": " + what);
}

std::string describe(const json& v) {
  return quotedValue(v);
}

// Every member of an object must be one the format knows; "comment" is allowed
// anywhere.
void onlyKeys(const json& object, const std::string& where,
              std::initializer_list<const char*> keys) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.key() == "comment") continue;
    bool known = false;
    for (const char* k : keys) known = known || it.key() == k;
    if (!known) invalid(where, "unknown member \"" + it.key() + "\"" + didYouMean(it.key(), keys));
  }
}

// The reference points into the parsed tree, so it is good only while that tree lives and is not
// changed.
const json& member(const json& object, const char* key, const std::string& where) {
  auto it = object.find(key);
  if (it == object.end()) invalid(where, std::string("missing member \"") + key + "\"");
  return *it;
}

// Names and paths reach C texts, terminals and logs: a NUL would cut them short
// (so that "a" and "a\u0000" both load and the second cannot be found), and any
// other control character would reach a terminal as a command.
void requireNoControl(const std::string& text, const std::string& where) {
  if (kavrel_providers::hasControlCharacter(text))
    invalid(where, "must not hold a control character (NUL, a line end, an escape ...), not " +
                       describe(json(text)));
}

// The names of members and the texts of a plugin's configuration, at any depth.
void requireNoControlIn(const json& v, const std::string& where) {
  if (v.is_string()) requireNoControl(v.get_ref<const std::string&>(), where);
  if (v.is_object())
    for (auto it = v.begin(); it != v.end(); ++it) {
      requireNoControl(it.key(), where);
      requireNoControlIn(it.value(), where + "." + it.key());
    }
  if (v.is_array())
    for (size_t i = 0; i < v.size(); ++i)
      requireNoControlIn(v[i], where + "[" + std::to_string(i) + "]");
}

std::string text(const json& object, const char* key, const std::string& where) {
  const json& v = member(object, key, where);
  if (!v.is_string() || v.get_ref<const std::string&>().empty())
    invalid(where + "." + key, "must be a non-empty text, not " + describe(v));
  requireNoControl(v.get_ref<const std::string&>(), where + "." + key);
  return v.get<std::string>();
}

// Both bounds are inclusive. The sign is tested before the value is read as unsigned, since -1
// would otherwise come out as 18446744073709551615. A number written as 5.0 is a floating-point
// value and is refused.
uint64_t unsignedIn(const json& v, uint64_t lo, uint64_t hi, const std::string& where) {
  const bool natural = v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0);
  if (!natural || v.get<uint64_t>() < lo || v.get<uint64_t>() > hi)
    invalid(where, "must be an integer from " + std::to_string(lo) + " to " + std::to_string(hi) +
                       ", not " + describe(v));
  return v.get<uint64_t>();
}

// Callers cast the result to narrower types without a further check, so hi must fit the type they
// cast to.
uint64_t unsignedMember(const json& object, const char* key, uint64_t lo, uint64_t hi,
                        const std::string& where) {
  return unsignedIn(member(object, key, where), lo, hi, where + "." + key);
}

const json& arrayMember(const json& object, const char* key, const std::string& where) {
  // A list that is left out counts as empty. The static array gives the returned reference
  // something that outlives the call.
  static const json empty = json::array();
  auto it = object.find(key);
  if (it == object.end()) return empty;
  if (!it->is_array()) invalid(where + "." + key, "must be an array");
  return *it;
}

// The spelling must match the enumerator exactly, including case. On false, *type keeps its old
// value.
bool elementTypeFromName(const std::string& name, ElementType* type) {
// Expands to one comparison for each entry of the element type list, so a type added there is
// accepted here without further change.
#define KAVREL_SIM_TYPE_NAME_(Name, CType) \
  if (name == #Name) {                     \
    *type = ElementType::Name;             \
    return true;                           \
  }
  KAVREL_FOR_EACH_ELEMENT_TYPE(KAVREL_SIM_TYPE_NAME_)
#undef KAVREL_SIM_TYPE_NAME_
  return false;
}

// Stores one JSON value as an element of the type, after checking that it fits.
template <ElementType T>
void encodeAs(const json& v, uint8_t* out, const std::string& where) {
  using C = typename trevo::ElementCType<T>::type;
  C value{};
  // Bool needs its own branch: the JSON library does not count true and false as numbers, so the
  // integer branch would refuse them.
  if constexpr (T == ElementType::Bool) {
    if (v.is_boolean()) {
      value = v.get<bool>() ? 1 : 0;
    } else if (v.is_number_integer() && (v == 0 || v == 1)) {
      value = v.get<int>() != 0 ? 1 : 0;
    } else {
      invalid(where, "a Bool value must be true, false, 0 or 1, not " + describe(v));
    }
  } else if constexpr (std::is_floating_point_v<C>) {
    // Integers are welcome too: 3 is stored as 3.0. A type narrower than double loses precision in
    // the cast below instead of being refused.
    if (!v.is_number()) invalid(where, "must be a number, not " + describe(v));
    value = static_cast<C>(v.get<double>());
  } else {
    // The comparison is made in 64 bits, before any narrowing. For a signed 8-bit type, 127 passes
    // through the unsigned test and 200 fails it, while -128 passes through the signed one. For an
    // unsigned type, -1 fails at x >= 0. A value such as 3.0 reaches neither test and is refused.
    bool fits = false;
    if (v.is_number_unsigned()) {
      fits = v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<C>::max());
    } else if (v.is_number_integer()) {
      int64_t x = v.get<int64_t>();
      fits = std::is_signed_v<C>
                 ? x >= static_cast<int64_t>(std::numeric_limits<C>::min()) &&
                       x <= static_cast<int64_t>(std::numeric_limits<C>::max())
                 : x >= 0 && static_cast<uint64_t>(x) <=
                                 static_cast<uint64_t>(std::numeric_limits<C>::max());
    }
    if (!fits)
      invalid(where, std::string("must be an integer that fits ") + trevo::elementTypeName(T) +
                         ", not " + describe(v));
    value = v.is_number_unsigned() ? static_cast<C>(v.get<uint64_t>())
                                   : static_cast<C>(v.get<int64_t>());
  }
  // out points into a plain byte buffer that need not be aligned for C, hence the copy instead of
  // a typed store. The bytes end up in the host's own order.
  std::memcpy(out, &value, sizeof value);
}

// Leads from a type known only at run time to the matching encodeAs. out must have room for one
// element of type t.
void encode(ElementType t, const json& v, uint8_t* out, const std::string& where) {
  switch (t) {
#define KAVREL_SIM_ENCODE_(Name, CType) \
  case ElementType::Name:               \
    return encodeAs<ElementType::Name>(v, out, where);
    KAVREL_FOR_EACH_ELEMENT_TYPE(KAVREL_SIM_ENCODE_)
#undef KAVREL_SIM_ENCODE_
  }
}

// budget: the bytes of register values the bitfile may still declare; the
// register's values are allocated only once they fit it.
RegisterDef parseRegister(const json& r, const std::string& where, size_t& budget) {
  if (!r.is_object()) invalid(where, "must be an object");
  onlyKeys(r, where, {"name", "offset", "type", "kind", "length", "initial"});
  RegisterDef d;
  d.name = text(r, "name", where);
  d.offset = static_cast<uint32_t>(unsignedMember(r, "offset", 0, 0x7FFFFFFF, where));
  std::string type = text(r, "type", where);
  if (!elementTypeFromName(type, &d.type))
    invalid(where + ".type",
            "unknown element type \"" + type + "\" (one of " + elementTypeNames() + ")");
  std::string kind = text(r, "kind", where);
  if (kind != "control" && kind != "indicator")
    invalid(where + ".kind", "must be \"control\" or \"indicator\", not \"" + kind + "\"");
  d.indicator = kind == "indicator";
  // Without a length the register is a scalar, the same as a written length of 1.
  if (r.contains("length"))
    d.length = static_cast<uint32_t>(unsignedMember(r, "length", 1, kMaxRegisterLength, where));
  const size_t size = trevo::elementTypeSize(d.type);
  // budget is shared by all registers of the bitfile, so a late small register can be refused
  // because earlier ones used it up. The product cannot overflow: 1048576 elements of 8 bytes make
  // 8388608 bytes.
  if (size * d.length > budget)
    failWithText(kSimStatusRegisterStorageTooLarge,
                 where + ": the registers would hold more than " +
                     std::to_string(kMaxRegisterBytes) + " bytes together");
  budget -= size * d.length;
  // Zero is the starting value of a register without "initial". The size set here is also what
  // byteSize reports.
  d.initial.assign(size * d.length, 0);
  if (auto it = r.find("initial"); it != r.end()) {
    const std::string at = where + ".initial";
    // A scalar may be written as a bare value or as an array of one. A longer register needs
    // exactly length values, as a shorter list is not padded.
    if (d.length == 1 && !it->is_array()) {
      encode(d.type, *it, d.initial.data(), at);
    } else {
      if (!it->is_array() || it->size() != d.length)
        invalid(at, "must be an array of " + std::to_string(d.length) + " values");
      // Elements are packed without gaps: the third one of a 4-byte type starts at byte 8 and is
      // called initial[2] in messages.
      for (size_t i = 0; i < d.length; ++i)
        encode(d.type, (*it)[i], d.initial.data() + i * size, at + "[" + std::to_string(i) + "]");
    }
  }
  return d;
}

FifoDef parseFifo(const json& f, const std::string& where) {
  if (!f.is_object()) invalid(where, "must be an object");
  onlyKeys(f, where, {"name", "number", "direction", "type", "elementSize", "depth"});
  FifoDef d;
  d.name = text(f, "name", where);
  d.number = static_cast<uint32_t>(unsignedMember(f, "number", 0, kMaxFifoNumber, where));
  std::string direction = text(f, "direction", where);
  if (direction != "hostToTarget" && direction != "targetToHost")
    invalid(where + ".direction",
            "must be \"hostToTarget\" or \"targetToHost\", not \"" + direction + "\"");
  d.targetToHost = direction == "targetToHost";
  std::string type = text(f, "type", where);
  if (type == "Composite") {
    d.composite = true;
    d.elementSize =
        static_cast<uint32_t>(unsignedMember(f, "elementSize", 1, kMaxCompositeSize, where));
  } else {
    if (!elementTypeFromName(type, &d.type))
      invalid(where + ".type", "unknown element type \"" + type + "\" (one of " +
                                   elementTypeNames() + " or Composite)");
    if (f.contains("elementSize")) invalid(where, "elementSize belongs to Composite FIFOs only");
    d.elementSize = static_cast<uint32_t>(trevo::elementTypeSize(d.type));
  }
  if (f.contains("depth")) {
    d.depth = unsignedMember(f, "depth", 1, kMaxFifoDepth, where);
    d.depthDeclared = true;
  }
  if (ringBytesOf(d.depth, d.elementSize) > kMaxFifoBytes)
    invalid(where + ".depth", "the ring would exceed " + std::to_string(kMaxFifoBytes) + " bytes");
  return d;
}

// A plugin library is named relative to the bitfile's folder, and must stay in it
// (or a folder below it): no absolute path, no "..". Nothing else is searched. A
// ".." is refused even where the path comes back down ("sub/../x.so"): through a
// symbolic link "sub/.." is the parent of wherever the link points.
std::string pluginPath(const std::string& bitfilePath, const std::string& library,
                       const std::string& where) {
  // Paths are UTF-8 text (u8path), whatever the system's narrow encoding.
  const std::filesystem::path name = std::filesystem::u8path(library);
  if (name.is_absolute() || name.has_root_path())
    invalid(where, "must be a path relative to the bitfile's folder, not \"" + library + "\"");
  for (const auto& part : name)
    if (part == "..")
      invalid(where,
              "must not hold \"..\" (a path that goes up is refused as such, even where "
              "it comes back down), not \"" +
                  library + "\"");
  std::error_code ec;
  const std::filesystem::path bitfile = std::filesystem::u8path(bitfilePath);
  std::filesystem::path folder = std::filesystem::absolute(bitfile, ec).parent_path();
  if (ec) folder = bitfile.parent_path();
  return (folder / name).lexically_normal().u8string();
}

// A pinned hash: 64 hexadecimal digits, kept in lowercase.
std::string sha256Text(std::string hex, const std::string& where) {
  bool ok = hex.size() == 64;
  for (char& c : hex) {
    // Lowercasing first means the test below needs to know only a to f, and hashes written in
    // either case end up equal.
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    ok = ok && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
  }
  if (!ok) invalid(where, "must be 64 hexadecimal digits, not \"" + hex + "\"");
  return hex;
}

// A list of the bitfile that may hold at most limit entries; refused with its own
// code before any of them is read.
const json& limitedArray(const json& root, const char* key, size_t limit, Status code,
                         const char* what) {
  // A missing list has size 0 and passes. Exactly limit entries are still allowed.
  const json& list = arrayMember(root, key, "bitfile");
  if (list.size() > limit)
    failWithText(code, std::string(key) + ": " + std::to_string(list.size()) + " " + what +
                           ", more than the " + std::to_string(limit) + " allowed");
  return list;
}

// claims: the FIFOs that the bitfile's models took so far.
BehaviourDef parseBehaviour(const Bitfile& b, const json& m, const std::string& where,
                            FifoClaims& claims) {
  if (!m.is_object()) invalid(where, "must be an object");
  BehaviourDef d;
  d.kind = text(m, "kind", where);
  d.where = where;
  if (d.kind == "plugin") {
    onlyKeys(m, where, {"kind", "library", "sha256", "config"});
    d.libraryAsWritten = text(m, "library", where);
    d.library = pluginPath(b.path, d.libraryAsWritten, where + ".library");
    if (m.contains("sha256")) d.sha256 = sha256Text(text(m, "sha256", where), where + ".sha256");
    if (auto it = m.find("config"); it != m.end()) {
      if (!it->is_object()) invalid(where + ".config", "must be an object");
      requireNoControlIn(*it, where + ".config");
      d.config = it->dump();
    } else {
      d.config = "{}";
    }
    return d;
  }
  d.builtin = builtinModel(d.kind);
  if (d.builtin == nullptr) invalid(where + ".kind", "unknown behaviour \"" + d.kind + "\"");
  // A built-in model's configuration is its whole entry.
  checkModelMembers(*d.builtin, m, where, "kind");
  // What the entry names reaches the model; a comment is only read by people.
  for (auto it = m.begin(); it != m.end(); ++it)
    if (it.key() != "comment") requireNoControlIn(it.value(), where + "." + it.key());
  d.config = m.dump();
  checkModelConfig(*d.builtin, b, d.config, where, claims);
  return d;
}

}  // namespace

void checkBitfileSize(uint64_t bytes, const std::string& path) {
  if (bytes > kMaxBitfileBytes)
    failWithText(kSimStatusBitfileTooLarge, path + ": " + std::to_string(bytes) +
                                                " bytes, more than the " +
                                                std::to_string(kMaxBitfileBytes) + " allowed");
}

std::shared_ptr<const Bitfile> parseBitfile(std::string contents, std::string path) {
  checkBitfileSize(contents.size(), path);
  json root = readBitfileJson(contents, path);
  const std::string top = path;
  // Texts are compared as texts: comparing a JSON value with a text would make a
  // JSON copy of the text, an allocation that may fail where nothing may throw.
  auto isText = [](const json& v, const std::string& text) {
    return v.is_string() && v.get_ref<const std::string&>() == text;
  };
  if (!root.is_object() || !root.contains("format") ||
      !isText(root.at("format"), kBitfileFormatName))
    failWithText(kSimStatusNotABitfile,
                 top + ": not a simulated-target bitfile (\"format\" must be \"" +
                     std::string(kBitfileFormatName) + "\")");
  const json& version = member(root, "formatVersion", top);
  if (!version.is_number_integer() || version != kBitfileFormatVersion)
    failWithText(kSimStatusBitfileVersionUnsupported,
                 top + ": format version " + describe(version) + " is not supported (only " +
                     std::to_string(kBitfileFormatVersion) + ")");
  onlyKeys(root, top,
           {"format", "formatVersion", "image", "signature", "interfaceVersion", "clock",
            "registers", "fifos", "interrupts", "model", "bitstream"});

  auto b = std::make_shared<Bitfile>();
  b->path = std::move(path);
  b->image = text(root, "image", "image");
  b->signature = text(root, "signature", "signature");
  if (root.contains("interfaceVersion")) {
    b->interfaceVersion =
        static_cast<int32_t>(unsignedMember(root, "interfaceVersion", 0, 3, "bitfile"));
    b->interfaceVersionDeclared = true;
  }
  if (root.contains("clock")) {
    b->clock = text(root, "clock", "clock");
    if (b->clock != "wall" && b->clock != "virtual")
      invalid("clock", "must be \"wall\" or \"virtual\", not \"" + b->clock + "\"");
  }

  const json& registers =
      limitedArray(root, "registers", kMaxRegisters, kSimStatusTooManyRegisters, "registers");
  size_t registerBudget = kMaxRegisterBytes;
  for (size_t i = 0; i < registers.size(); ++i) {
    const std::string where = "registers[" + std::to_string(i) + "]";
    RegisterDef d = parseRegister(registers[i], where, registerBudget);
    if (!b->registerByOffset.emplace(d.offset, i).second)
      invalid(where + ".offset", "another register lies at offset " + std::to_string(d.offset));
    if (!b->registerByName.emplace(d.name, i).second)
      invalid(where + ".name", "another register is named \"" + d.name + "\"");
    b->registers.push_back(std::move(d));
  }

  const json& fifos = limitedArray(root, "fifos", kMaxFifos, kSimStatusTooManyFifos, "FIFOs");
  // Rings are allocated when a FIFO first starts; what they may take together is
  // bounded here, at their declared depths.
  uint64_t ringBytes = 0;
  for (size_t i = 0; i < fifos.size(); ++i) {
    const std::string where = "fifos[" + std::to_string(i) + "]";
    FifoDef d = parseFifo(fifos[i], where);
    ringBytes += ringBytesOf(d.depth, d.elementSize);
    if (ringBytes > kMaxFifoStorageBytes)
      failWithText(kSimStatusFifoStorageTooLarge, where + ": the FIFO rings would hold more than " +
                                                      std::to_string(kMaxFifoStorageBytes) +
                                                      " bytes together");
    if (!b->fifoByNumber.emplace(d.number, i).second)
      invalid(where + ".number", "another FIFO has number " + std::to_string(d.number));
    if (!b->fifoByName.emplace(d.name, i).second)
      invalid(where + ".name", "another FIFO is named \"" + d.name + "\"");
    b->fifos.push_back(std::move(d));
  }

  const json& irqs = arrayMember(root, "interrupts", "bitfile");
  for (size_t i = 0; i < irqs.size(); ++i) {
    const std::string where = "interrupts[" + std::to_string(i) + "]";
    const json& q = irqs[i];
    if (!q.is_object()) invalid(where, "must be an object");
    onlyKeys(q, where, {"name", "number"});
    IrqDef d;
    d.name = text(q, "name", where);
    d.number = static_cast<uint32_t>(unsignedMember(q, "number", 0, kIrqCount - 1, where));
    if (b->irqMask & (1u << d.number))
      invalid(where + ".number", "another interrupt has number " + std::to_string(d.number));
    for (const IrqDef& other : b->irqs)
      if (other.name == d.name)
        invalid(where + ".name", "another interrupt is named \"" + d.name + "\"");
    b->irqMask |= 1u << d.number;
    b->irqs.push_back(std::move(d));
  }

  const json& model = limitedArray(root, "model", kMaxModels, kSimStatusTooManyModels, "models");
  FifoClaims claims;
  for (size_t i = 0; i < model.size(); ++i)
    b->model.push_back(parseBehaviour(*b, model[i], "model[" + std::to_string(i) + "]", claims));

  // The tree is not needed after this, so the bitstream is taken out of it
  // rather than out of a copy.
  root.erase("bitstream");
  b->textWithoutBitstream = root.dump(2);
  b->text = std::move(contents);
  return b;
}

namespace {

// The bytes of the regular file at path, at most kMaxBitfileBytes of them. A
// device, pipe or socket is refused before anything is read from it: opening
// does not wait for a pipe's writer, and nothing past the limit is read.
std::string readBitfileText(const char* path) {
  using platform::FileKind;
  const std::string name(path);
  platform::InputFile file(name);
  if (!file.isOpen()) failWithText(kSimStatusBitfileNotFound, name + ": " + file.error());
  FileKind kind = FileKind::Other;
  uint64_t size = 0;
  if (!file.examine(&kind, &size))
    failWithText(kSimStatusBitfileNotFound, name + ": " + file.error());
  if (kind == FileKind::Folder)
    failWithText(kSimStatusBitfileNotFound, name + ": is a folder, not a file");
  if (kind != FileKind::Regular)
    failWithText(kSimStatusBitfileNotFound,
                 name + ": is " + platform::describeKind(kind) + ", not a regular file");
  checkBitfileSize(size, name);
  // The file may grow while it is read: one byte past the limit is enough to
  // tell, and parseBitfile refuses it then.
  std::string text(static_cast<size_t>(size), '\0');
  size_t got = 0;
  for (;;) {
    if (got == text.size()) {
      if (text.size() > kMaxBitfileBytes) break;
      text.resize(std::min(text.size() + 4096, kMaxBitfileBytes + 1));
    }
    const int64_t n = file.read(&text[got], text.size() - got);
    if (n < 0) failWithText(kSimStatusBitfileNotFound, name + ": " + file.error());
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  return text;
}

}  // namespace

std::shared_ptr<const Bitfile> loadBitfile(const char* path) {
  // Has to come before readBitfileText, which builds a std::string from the pointer and may not do
  // so from null.
  if (path == nullptr) failWithText(kSimStatusInvalidArgument, "no bitfile path given");
  return parseBitfile(readBitfileText(path), path);
}

}  // namespace kavrel_sim
