// kavrel status CODE: the name and meaning of a status code; --all lists them.
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "failure.h"
#include "status_table.h"
#include "suggestion.h"
#include "text_table.h"

namespace kavrel_cli {

namespace {

struct StatusOptions {
  std::string code;
  bool all = false;
  bool markdown = false;
  bool json = false;
};

// Only the sign counts: below zero is an error, above zero a warning, and exactly zero success.
const char* kindOf(const StatusInfo& s) {
  return s.code < 0 ? "error" : s.code > 0 ? "warning" : "success";
}

// ordered_json keeps the keys in the order written here, where the plain json type would sort them
// by name.
nlohmann::ordered_json statusJson(const StatusInfo& s) {
  return {{"code", s.code},
          {"name", s.name},
          {"meaning", s.meaning},
          {"kind", kindOf(s)},
          {"origin", s.origin}};
}

std::vector<std::string> statusNames() {
  std::vector<std::string> names;
  for (const StatusInfo& s : allStatuses()) names.push_back(s.name);
  return names;
}

// Tries the text as a name first and as a number second; UsageError means it is neither,
// InputError that it is a number without an entry.
const StatusInfo& lookUp(const std::string& text) {
  if (const StatusInfo* named = findStatusByName(text)) return *named;
  size_t used = 0;
  // long long: a long has 32 bits on Windows, too few for every text that parses.
  long long value = 0;
  try {
    // Base 0 lets the prefix choose the base: 0x10 is 16 and 010 is octal 8. Both exceptions of
    // stoll, for no digits and for a value out of range, derive from logic_error.
    value = std::stoll(text, &used, 0);
  } catch (const std::logic_error&) {
    used = 0;
  }
  // A number followed by other characters is refused too: for "12ab" used is 2 and the size 4.
  if (used == 0 || used != text.size())
    throw UsageError("\"" + text + "\" is neither a status code nor a status name" +
                     didYouMean(text, statusNames()));
  const StatusInfo* info = findStatus(static_cast<int32_t>(value));
  // Comparing with the value before the cast catches wrapping: 4294904101 narrows to -63195 and
  // would otherwise find that code's entry.
  if (info == nullptr || info->code != value)
    throw InputError(text + " is a code that neither the library nor the simulated target defines");
  return *info;
}

int run(const StatusOptions& o) {
  if (o.markdown) {
    if (!o.all) throw UsageError("--markdown goes with --all");
    std::cout << statusMarkdown();
    return 0;
  }
  // With --all a CODE that was also given is ignored, since these branches return before it is
  // looked at.
  if (o.all && o.json) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const StatusInfo& s : allStatuses()) list.push_back(statusJson(s));
    std::cout << list.dump(2) << '\n';
    return 0;
  }
  if (o.all) {
    TextTable table({"code>", "name", "origin", "meaning"});
    for (const StatusInfo& s : allStatuses())
      table.add({std::to_string(s.code), s.name, s.origin, s.meaning});
    table.print(std::cout, "");
    return 0;
  }
  if (o.code.empty()) throw UsageError("give a status CODE, or --all");
  const StatusInfo& s = lookUp(o.code);
  if (o.json) {
    std::cout << statusJson(s).dump(2) << '\n';
    return 0;
  }
  std::cout << s.code << " " << s.name << "\n  " << s.meaning << "\n  (" << kindOf(s)
            << ", from the " << s.origin << ")\n";
  return 0;
}

}  // namespace

Subcommand addStatusCommand(CLI::App& app) {
  CLI::App* sub = app.add_subcommand("status", "Name and meaning of a status code");
  // The options outlive this function because the returned lambda holds a share of them; the
  // parser writes into them by reference later.
  auto o = std::make_shared<StatusOptions>();
  sub->add_option("CODE", o->code, "A status code (-63195) or name (kStatusInvalidSession)");
  sub->add_flag("--all", o->all, "List every code of the library and the simulated target");
  sub->add_flag("--markdown", o->markdown, "With --all: print docs/status-codes.md");
  sub->add_flag("--json", o->json, "Print the code (or with --all every code) as JSON");
  return {sub, [o] { return run(*o); }};
}

}  // namespace kavrel_cli
