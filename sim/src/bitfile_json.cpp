#include "bitfile_json.h"

#include <set>
#include <utility>
#include <vector>

#include "bitfile.h"
#include "status.h"

namespace kavrel_sim {
namespace {

using json = nlohmann::ordered_json;

// Builds the tree from the reader's events. The reader itself keeps no stack of
// its own calls, so the depth is bounded here, before a level is added.
class Builder {
 public:
  explicit Builder(json& root) : root_(root) {}

  bool null() { return put(json(nullptr)); }
  bool boolean(bool v) { return put(json(v)); }
  bool number_integer(json::number_integer_t v) { return put(json(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return put(json(v)); }
  bool number_float(json::number_float_t v, const json::string_t&) { return put(json(v)); }
  bool string(json::string_t& v) { return put(json(std::move(v))); }
  bool binary(json::binary_t& v) { return put(json::binary(std::move(v))); }
  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(json::string_t& k) {
    Level& level = levels_.back();
    if (!level.keys.insert(k).second) {
      failure_ = Failure::kDuplicate;
      where_ = place(false);
      duplicate_ = k;
      return false;
    }
    level.key = k;
    // Appended without the ordered object's own search for the key, which would
    // make an object of many members cost their square; the set above has
    // already told that the key is new.
    auto& members = level.node->get_ref<json::object_t&>();
    members.json::object_t::Container::emplace_back(std::move(k), nullptr);
    level.slot = &members.back().second;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    failure_ = Failure::kSyntax;
    syntax_ = e.what();
    return false;
  }

  [[noreturn]] void fail(const std::string& path) const {
    switch (failure_) {
      case Failure::kDuplicate:
        failWithText(kSimStatusBitfileInvalid,
                     path + ": " + where_ + ": the member \"" + duplicate_ + "\" appears twice");
      case Failure::kTooDeep:
        failWithText(kSimStatusBitfileTooDeep, path + ": " + where_ +
                                                   ": arrays and objects nest deeper than " +
                                                   std::to_string(kMaxBitfileNesting) + " levels");
      case Failure::kSyntax:
      case Failure::kNone:
        break;
    }
    failWithText(kSimStatusBitfileMalformed,
                 path + ": not well-formed JSON" + (syntax_.empty() ? "" : ": " + syntax_));
  }

 private:
  enum class Failure { kNone, kSyntax, kDuplicate, kTooDeep };
  struct Level {
    json* node;
    std::string key;             // objects: the member being read
    json* slot = nullptr;        // objects: where its value goes
    std::set<std::string> keys;  // objects: the members read so far
  };

  // Where the next value goes. Pointers into a parent stay valid: a parent array
  // or object grows only after the child it holds is complete.
  json* next() {
    if (levels_.empty()) return &root_;
    Level& level = levels_.back();
    if (level.node->is_array()) {
      level.node->push_back(nullptr);
      return &level.node->back();
    }
    return level.slot;
  }

  bool put(json&& v) {
    *next() = std::move(v);
    return true;
  }

  bool open(json&& v) {
    if (levels_.size() >= kMaxBitfileNesting) {
      failure_ = Failure::kTooDeep;
      where_ = place(true);
      return false;
    }
    json* node = next();
    *node = std::move(v);
    levels_.push_back({node, {}, nullptr, {}});
    return true;
  }

  bool close() {
    levels_.pop_back();
    return true;
  }

  // The place of the innermost open level as the checks name members
  // ("model[0].config"), or with inside the place of the value about to be read
  // in it ("model[0].config.taps").
  std::string place(bool inside) const {
    std::string at;
    const size_t n = inside ? levels_.size() : levels_.size() - 1;
    for (size_t i = 0; i < n; ++i) {
      const Level& level = levels_[i];
      if (level.node->is_array()) {
        // The open child is the last element; a value about to be read comes after it.
        const size_t size = level.node->size();
        at += "[" + std::to_string(i + 1 < levels_.size() ? size - 1 : size) + "]";
      } else {
        at += (at.empty() ? "" : ".") + level.key;
      }
    }
    return at.empty() ? "bitfile" : at;
  }

  json& root_;
  std::vector<Level> levels_;
  Failure failure_ = Failure::kNone;
  std::string where_;
  std::string duplicate_;
  std::string syntax_;
};

}  // namespace

json readBitfileJson(const std::string& text, const std::string& path) {
  json root;
  Builder builder(root);
  if (!json::sax_parse(text, &builder, json::input_format_t::json, true)) builder.fail(path);
  return root;
}

}  // namespace kavrel_sim
