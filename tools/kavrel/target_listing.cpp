/*
 * Collects targets, sessions and routes into one TargetListing and renders it as tables or as
 * JSON. Both renderers use nothing but the listing and imageStateName, so a list of this process
 * and one from a server take the same path. They differ in how they show what is absent: the
 * tables print "-" or drop a column or section, while JSON keeps the key with null, except for
 * "sessions".
 */
#include "target_listing.h"

#include <algorithm>

#include "failure.h"
#include "kavrel_sim/kavrel_sim.h"
#include "text_table.h"

namespace kavrel_cli {

TargetListing listLocalTargets() {
  std::optional<SimTargetList> list = simTargets();
  if (!list)
    throw InputError("this build of libKavrel.so has no simulated target to list the targets of");
  // The provider is filled in before the rows are moved into the result; the table and the JSON
  // read it from the row and don't look it up again.
  for (SimTargetRow& t : list->targets) t.provider = providerOf(t.name);
  return {"this process", list->configPath, std::move(list->targets), {}, routes()};
}

std::string imageStateName(uint32_t state) {
  // A state without a name is shown as its number, so the caller gets some text for any value.
  const char* name = KavrelSimImageStateName(state);
  return name != nullptr ? name : std::to_string(state);
}

void printTargetTable(std::ostream& out, const TargetListing& listing) {
  out << "Targets of " << listing.source << '\n';
  if (listing.configPath.empty())
    out << "Configuration  none: every resource name creates its target on first use\n";
  else
    out << "Configuration  " << listing.configPath << " (only its targets open)\n";
  out << '\n';
  if (listing.targets.empty()) {
    // An empty list doesn't end the output: the sessions and routes below are still printed.
    out << "  no target exists yet\n";
  } else {
    // A list of this process tells who serves each name; a server's list has one
    // provider, the server.
    const bool routed = !listing.routes.empty();
    std::vector<std::string> header{"name",  "declared",  "image",
                                    "state", "sessions>", "description"};
    // The provider goes in at the same position here and in each row below. The two inserts must
    // stay in step, or cells land under the wrong header.
    if (routed) header.insert(header.begin() + 1, "provider");
    TextTable table(header);
    for (const SimTargetRow& t : listing.targets) {
      std::vector<std::string> row{t.name,
                                   t.declared ? "yes" : "no",
                                   t.loaded ? t.image : "-",
                                   t.loaded ? imageStateName(t.state) : "-",
                                   std::to_string(t.sessions),
                                   t.description};
      if (routed) row.insert(row.begin() + 1, t.provider.empty() ? "-" : t.provider);
      table.add(row);
    }
    table.print(out);
  }
  if (!listing.sessions.empty()) {
    out << '\n';
    TextTable sessions({"session>", "target", "client", "path"});
    for (const SessionRow& s : listing.sessions)
      sessions.add({std::to_string(s.session), s.target, s.client, s.path});
    sessions.print(out);
  }
  // The configuration's routes send names elsewhere than the simulated target:
  // they are listed with the defaults that follow them.
  const bool declaredRoutes = std::any_of(listing.routes.begin(), listing.routes.end(),
                                          [](const RouteRow& r) { return r.declared; });
  // Returning here is right only while the routes table is the last section; one added below it
  // would be lost whenever no route is declared. JSON lists the routes in either case.
  if (!declaredRoutes) return;
  out << "\nRoutes, in the order they are tried\n\n";
  TextTable table({"provider", "names", "from"});
  for (const RouteRow& r : listing.routes)
    table.add({r.provider, r.names, r.declared ? r.source : "(default)"});
  table.print(out);
}

nlohmann::ordered_json targetsJson(const TargetListing& listing) {
  using json = nlohmann::ordered_json;
  // Presence is a flag of its own because empty text can be a real value: a declared target with
  // no description gives "", an undeclared one gives null.
  auto textOrNull = [](bool present, const std::string& text) {
    return present ? json(text) : json(nullptr);
  };
  json targets = json::array();
  for (const SimTargetRow& t : listing.targets) {
    json j;
    j["name"] = t.name;
    j["declared"] = t.declared;
    j["description"] = textOrNull(t.declared, t.description);
    j["exists"] = t.exists;
    j["image"] = textOrNull(t.loaded, t.image);
    j["bitfile"] = textOrNull(t.loaded, t.bitfile);
    j["signature"] = textOrNull(t.loaded, t.signature);
    j["state"] = textOrNull(t.loaded, imageStateName(t.state));
    j["sessions"] = t.sessions;
    j["provider"] = textOrNull(!t.provider.empty(), t.provider);
    targets.push_back(std::move(j));
  }
  json routes = json::array();
  // The JSON library turns a braced list of pairs that each start with a string into an object, so
  // each route becomes an object and not an array of arrays.
  for (const RouteRow& r : listing.routes)
    routes.push_back({{"provider", r.provider},
                      {"names", r.names},
                      {"source", textOrNull(!r.source.empty(), r.source)},
                      {"declared", r.declared}});
  json j;
  j["source"] = listing.source;
  j["configuration"] = textOrNull(!listing.configPath.empty(), listing.configPath);
  j["targets"] = std::move(targets);
  // Without sessions the key is left out altogether, so a reader must not expect an empty array as
  // it can for targets and routes.
  if (!listing.sessions.empty()) {
    json sessions = json::array();
    for (const SessionRow& s : listing.sessions)
      sessions.push_back(
          {{"session", s.session}, {"target", s.target}, {"client", s.client}, {"path", s.path}});
    j["sessions"] = std::move(sessions);
  }
  j["routes"] = std::move(routes);
  return j;
}

}  // namespace kavrel_cli
