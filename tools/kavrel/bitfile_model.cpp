#include "bitfile_model.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "failure.h"
#include "sim_bridge.h"

namespace kavrel_cli {

namespace {

// Ordered, so that a plugin's configuration shows in the order the bitfile gives it.
using json = nlohmann::ordered_json;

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

// Builds an ordered tree from the reader's events, appending each member at the
// end: the ordered object's own insert searches it for the key first, which would
// make a plugin configuration of many members cost their square. The text is the
// simulated target's description, so no member appears twice in it.
class OrderedTree {
 public:
  explicit OrderedTree(json& root) : root_(root) {}

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(json::number_integer_t v) { return put(v); }
  bool number_unsigned(json::number_unsigned_t v) { return put(v); }
  bool number_float(json::number_float_t v, const json::string_t&) { return put(v); }
  bool string(json::string_t& v) { return put(std::move(v)); }
  bool binary(json::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(json::string_t& k) {
    auto& members = open_.back()->get_ref<json::object_t&>();
    members.json::object_t::Container::emplace_back(std::move(k), nullptr);
    slot_ = &members.back().second;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  // Where the next value goes; a parent grows only after the child it holds is
  // complete, so the pointers stay valid.
  json* next() {
    if (open_.empty()) return &root_;
    json* parent = open_.back();
    if (!parent->is_array()) return slot_;
    parent->push_back(nullptr);
    return &parent->back();
  }
  template <typename V>
  bool put(V&& v) {
    *next() = json(std::forward<V>(v));
    return true;
  }
  bool open(json&& v) {
    json* node = next();
    *node = std::move(v);
    open_.push_back(node);
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  json& root_;
  std::vector<json*> open_;
  json* slot_ = nullptr;
};

json readDescription(const std::string& text) {
  json root;
  OrderedTree tree(root);
  if (!json::sax_parse(text, &tree)) throw json::parse_error::create(101, 0, "not JSON", nullptr);
  return root;
}

ElementType elementType(const json& name) {
  const std::optional<ElementType> t = typeFromName(name.get<std::string>());
  if (!t) throw json::other_error::create(501, "unknown element type " + name.dump(), &name);
  return *t;
}

ModelEntry modelEntry(const json& d) {
  ModelEntry e;
  e.kind = d.at("kind").get<std::string>();
  if (e.kind != "plugin") {
    // A built-in model's line is the one it describes itself with.
    e.details = d.at("summary").get<std::string>();
    return e;
  }
  e.library = d.at("library").get<std::string>();
  e.details = "library " + word(e.library);
  for (const auto& [key, value] : d.at("config").items())
    e.config.emplace_back(word(key), shown(value));
  if (e.config.empty()) {
    e.details += "; no config";
  } else {
    e.details += "; config";
    for (const auto& [key, value] : e.config) e.details += " " + key + "=" + value;
  }
  return e;
}

BitfileModel modelOf(json d) {
  BitfileModel m;
  m.origin = d.at("bitfile").get<std::string>();
  m.image = d.at("image").get<std::string>();
  m.signature = d.at("signature").get<std::string>();
  m.formatVersion = d.at("formatVersion").get<int64_t>();
  if (!d.at("interfaceVersion").is_null())
    m.interfaceVersion = d.at("interfaceVersion").get<int64_t>();
  for (const json& r : d.at("registers"))
    m.registers.push_back({r.at("name").get<std::string>(), r.at("offset").get<uint32_t>(),
                           elementType(r.at("type")), r.at("kind") == "indicator",
                           r.at("length").get<uint32_t>()});
  for (const json& f : d.at("fifos")) {
    FifoInfo fifo;
    fifo.name = f.at("name").get<std::string>();
    fifo.number = f.at("number").get<uint32_t>();
    fifo.targetToHost = f.at("direction") == "targetToHost";
    fifo.composite = f.at("type") == "Composite";
    if (!fifo.composite) fifo.type = elementType(f.at("type"));
    fifo.elementSize = f.at("elementSize").get<uint32_t>();
    if (!f.at("depth").is_null()) fifo.depth = f.at("depth").get<uint64_t>();
    m.fifos.push_back(std::move(fifo));
  }
  for (const json& q : d.at("interrupts"))
    m.irqs.push_back({q.at("name").get<std::string>(), q.at("number").get<uint32_t>()});
  for (const json& entry : d.at("model")) m.models.push_back(modelEntry(entry));
  m.description = std::move(d);
  return m;
}

// The model of the simulated target's description, or its refusal as an input
// error that names the file once.
BitfileModel fromDescription(const std::optional<SimDescription>& d, const std::string& origin) {
  if (!d)
    throw InputError(origin +
                     ": cannot be read: this process has no simulated target, whose library "
                     "(libkavrel_sim.so) reads bitfiles");
  if (d->code < 0) {
    const bool named = d->sentence.rfind(origin + ": ", 0) == 0;
    throw InputError(named ? d->sentence : origin + ": " + d->sentence);
  }
  try {
    return modelOf(readDescription(d->json));
  } catch (const json::exception& e) {
    throw InputError(origin +
                     ": the simulated target describes it in a way this tool does not read (" +
                     e.what() + ")");
  }
}

}  // namespace

BitfileModel parseBitfileModel(const std::string& text, const std::string& origin) {
  return fromDescription(simDescribeBitfileText(text, origin), origin);
}

BitfileModel loadBitfileModel(const std::string& path) {
  return fromDescription(simDescribeBitfile(path), path);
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
