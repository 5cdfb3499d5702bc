#include "bitfile_model.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "kavrel_sim/kavrel_sim.h"

#include "input_file.h"
#include "suggestion.h"

namespace kavrel_cli {

namespace {

// Ordered, so that a plugin's configuration shows in the order the bitfile gives it.
using json = nlohmann::ordered_json;

// The format this tool reads; kept in step with docs/bitfile-format.md.
constexpr char kFormatName[] = "kavrel-sim-bitfile";
constexpr int64_t kFormatVersion = 1;

class Reader {
 public:
  explicit Reader(std::string origin) : origin_(std::move(origin)) {}

  [[noreturn]] void fail(const std::string& where, const std::string& what) const {
    throw InputError(origin_ + ": " + where + ": " + what);
  }

  const json& member(const json& object, const char* key, const std::string& where) const {
    auto it = object.find(key);
    if (it == object.end()) fail(where, std::string("missing member \"") + key + "\"");
    return *it;
  }

  std::string text(const json& object, const char* key, const std::string& where) const {
    const json& v = member(object, key, where);
    if (!v.is_string()) fail(where + "." + key, "must be a text");
    return v.get<std::string>();
  }

  uint64_t natural(const json& object, const char* key, const std::string& where,
                   uint64_t max) const {
    const json& v = member(object, key, where);
    const bool ok = v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0);
    if (!ok || v.get<uint64_t>() > max)
      fail(where + "." + key, "must be an integer from 0 to " + std::to_string(max));
    return v.get<uint64_t>();
  }

  // A member the format does not know would be ignored and show as missing data
  // ("registres": no registers): it is refused, with the member meant.
  void onlyMembers(const json& object, const std::string& where,
                   const std::vector<std::string>& known) const {
    for (const auto& [key, value] : object.items())
      if (key != "comment" && std::find(known.begin(), known.end(), key) == known.end())
        fail(where, "unknown member \"" + key + "\"" + didYouMean(key, known));
  }

  const json& list(const json& root, const char* key) const {
    static const json empty = json::array();
    auto it = root.find(key);
    if (it == root.end()) return empty;
    if (!it->is_array()) fail(key, "must be an array");
    return *it;
  }

  ElementType type(const std::string& name, const std::string& where) const {
    std::optional<ElementType> t = typeFromName(name);
    if (!t || name != typeName(*t))
      fail(where, "unknown element type \"" + name + "\" (one of " + typeNameList() + ")");
    return *t;
  }

 private:
  std::string origin_;
};

std::string where(const char* list, size_t i) {
  return std::string(list) + "[" + std::to_string(i) + "]";
}

// Text as it can stand in a row: as it is when it cannot be misread, else as a
// JSON string (blanks, separators, control characters, or text that would read as
// a number, true, false or null).
std::string word(const std::string& text) {
  const bool plain =
      !text.empty() && text.find_first_of(" \"=;") == std::string::npos &&
      std::none_of(text.begin(), text.end(),
                   [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }) &&
      !json::accept(text);
  return plain ? text : json(text).dump();
}

// A JSON value in a row: a text as a word, anything else as compact JSON.
std::string shown(const json& v) {
  return v.is_string() ? word(v.get<std::string>()) : v.dump();
}

ModelEntry readModel(const Reader& r, const json& m, const std::string& at) {
  ModelEntry e;
  e.kind = r.text(m, "kind", at);
  auto field = [&](const char* key) {
    auto it = m.find(key);
    if (it == m.end()) return std::string("?");
    return it->is_string() ? it->get<std::string>() : it->dump();
  };
  if (e.kind == "loopback") {
    e.details = field("from") + " -> " + field("to");
  } else if (e.kind == "counter") {
    e.details = field("indicator") + (m.contains("step") ? " step " + field("step") : "");
  } else if (e.kind == "irqOnWrite") {
    e.details = field("control") + " raises " + field("irq");
  } else if (e.kind == "plugin") {
    e.library = r.text(m, "library", at);
    e.details = "library " + word(e.library);
    if (auto config = m.find("config"); config != m.end()) {
      if (!config->is_object()) r.fail(at + ".config", "must be an object");
      for (const auto& [key, value] : config->items())
        e.config.emplace_back(word(key), shown(value));
    }
    if (e.config.empty()) {
      e.details += "; no config";
    } else {
      e.details += "; config";
      for (const auto& [key, value] : e.config) e.details += " " + key + "=" + value;
    }
  } else {
    // A kind this tool does not know yet: show its members as they are.
    json rest = m;
    rest.erase("kind");
    e.details = rest.dump();
  }
  return e;
}

}  // namespace

BitfileModel parseBitfileModel(const std::string& text, const std::string& origin) {
  const Reader r(origin);
  json root;
  // The simulated target's nesting limit, checked as each level opens: the tree
  // is walked recursively afterwards, so a deeper one would cost a stack per level.
  const json::parser_callback_t bounded = [&](int depth, json::parse_event_t event, json&) {
    const bool opens =
        event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
    if (opens && depth >= KAVREL_SIM_MAX_BITFILE_NESTING)
      throw InputError(origin + ": arrays and objects nest deeper than " +
                       std::to_string(KAVREL_SIM_MAX_BITFILE_NESTING) + " levels");
    return true;
  };
  try {
    root = json::parse(text, bounded);
  } catch (const json::parse_error& e) {
    throw InputError(origin + ": not well-formed JSON: " + e.what());
  }
  if (!root.is_object() || !root.contains("format") || root["format"] != kFormatName)
    throw InputError(origin + ": not a simulated-target bitfile (\"format\" must be \"" +
                     kFormatName + "\")");
  BitfileModel m;
  m.origin = origin;
  m.formatVersion = static_cast<int64_t>(r.natural(root, "formatVersion", "bitfile", INT64_MAX));
  if (m.formatVersion != kFormatVersion)
    r.fail("formatVersion", "version " + std::to_string(m.formatVersion) +
                                " is not supported (only " + std::to_string(kFormatVersion) + ")");
  r.onlyMembers(root, "bitfile",
                {"format", "formatVersion", "image", "signature", "interfaceVersion", "registers",
                 "fifos", "interrupts", "model", "bitstream"});
  m.image = r.text(root, "image", "bitfile");
  m.signature = r.text(root, "signature", "bitfile");
  if (root.contains("interfaceVersion"))
    m.interfaceVersion = static_cast<int64_t>(r.natural(root, "interfaceVersion", "bitfile", 3));

  const json& registers = r.list(root, "registers");
  for (size_t i = 0; i < registers.size(); ++i) {
    const std::string at = where("registers", i);
    const json& j = registers[i];
    if (!j.is_object()) r.fail(at, "must be an object");
    r.onlyMembers(j, at, {"name", "offset", "type", "kind", "length", "initial"});
    RegisterInfo reg;
    reg.name = r.text(j, "name", at);
    reg.offset = static_cast<uint32_t>(r.natural(j, "offset", at, 0x7FFFFFFF));
    reg.type = r.type(r.text(j, "type", at), at + ".type");
    const std::string kind = r.text(j, "kind", at);
    if (kind != "control" && kind != "indicator")
      r.fail(at + ".kind", "must be \"control\" or \"indicator\"");
    reg.indicator = kind == "indicator";
    if (j.contains("length"))
      reg.length = static_cast<uint32_t>(r.natural(j, "length", at, UINT32_MAX));
    m.registers.push_back(std::move(reg));
  }

  const json& fifos = r.list(root, "fifos");
  for (size_t i = 0; i < fifos.size(); ++i) {
    const std::string at = where("fifos", i);
    const json& j = fifos[i];
    if (!j.is_object()) r.fail(at, "must be an object");
    r.onlyMembers(j, at, {"name", "number", "direction", "type", "elementSize", "depth"});
    FifoInfo f;
    f.name = r.text(j, "name", at);
    f.number = static_cast<uint32_t>(r.natural(j, "number", at, UINT32_MAX));
    const std::string direction = r.text(j, "direction", at);
    if (direction != "hostToTarget" && direction != "targetToHost")
      r.fail(at + ".direction", "must be \"hostToTarget\" or \"targetToHost\"");
    f.targetToHost = direction == "targetToHost";
    const std::string type = r.text(j, "type", at);
    if (type == "Composite") {
      f.composite = true;
      f.elementSize = static_cast<uint32_t>(r.natural(j, "elementSize", at, UINT32_MAX));
    } else {
      f.type = r.type(type, at + ".type");
      f.elementSize = static_cast<uint32_t>(typeSize(f.type));
    }
    if (j.contains("depth")) f.depth = r.natural(j, "depth", at, UINT64_MAX);
    m.fifos.push_back(std::move(f));
  }

  const json& irqs = r.list(root, "interrupts");
  for (size_t i = 0; i < irqs.size(); ++i) {
    const std::string at = where("interrupts", i);
    if (!irqs[i].is_object()) r.fail(at, "must be an object");
    r.onlyMembers(irqs[i], at, {"name", "number"});
    IrqInfo q;
    q.name = r.text(irqs[i], "name", at);
    q.number = static_cast<uint32_t>(r.natural(irqs[i], "number", at, 31));
    m.irqs.push_back(std::move(q));
  }

  const json& model = r.list(root, "model");
  for (size_t i = 0; i < model.size(); ++i) {
    const std::string at = where("model", i);
    if (!model[i].is_object()) r.fail(at, "must be an object");
    m.models.push_back(readModel(r, model[i], at));
  }
  return m;
}

BitfileModel loadBitfileModel(const std::string& path) {
  // A bitfile is a regular file within the simulated target's size limit: a folder
  // would read as text that is not JSON, a device could be read for ever, and a
  // named pipe would hold the open. What is open is what is checked.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) throw InputError(path + ": cannot be opened (" + std::strerror(errno) + ")");
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw InputError(path + ": cannot be read");
  if (!S_ISREG(st.st_mode))
    throw InputError(path + ": is " + describeFileKind(st.st_mode) + ", not a file");
  if (static_cast<uint64_t>(st.st_size) > KAVREL_SIM_MAX_BITFILE_BYTES)
    throw InputError(path + ": larger than the " + std::to_string(KAVREL_SIM_MAX_BITFILE_BYTES) +
                     " bytes a bitfile may have");
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw InputError(path + ": cannot be read (" + std::strerror(errno) + ")");
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > KAVREL_SIM_MAX_BITFILE_BYTES)
      throw InputError(path + ": larger than the " + std::to_string(KAVREL_SIM_MAX_BITFILE_BYTES) +
                       " bytes a bitfile may have");
  }
  return parseBitfileModel(text, path);
}

const RegisterInfo* BitfileModel::registerNamed(std::string_view name) const {
  for (const RegisterInfo& r : registers)
    if (r.name == name) return &r;
  return nullptr;
}

const RegisterInfo* BitfileModel::registerAt(uint32_t offset) const {
  for (const RegisterInfo& r : registers)
    if (r.offset == offset) return &r;
  return nullptr;
}

const FifoInfo* BitfileModel::fifoNamed(std::string_view name) const {
  for (const FifoInfo& f : fifos)
    if (f.name == name) return &f;
  return nullptr;
}

const FifoInfo* BitfileModel::fifoNumbered(uint32_t number) const {
  for (const FifoInfo& f : fifos)
    if (f.number == number) return &f;
  return nullptr;
}

const IrqInfo* BitfileModel::irqNamed(std::string_view name) const {
  for (const IrqInfo& q : irqs)
    if (q.name == name) return &q;
  return nullptr;
}

const IrqInfo* BitfileModel::irqNumbered(uint32_t number) const {
  for (const IrqInfo& q : irqs)
    if (q.number == number) return &q;
  return nullptr;
}

}  // namespace kavrel_cli
