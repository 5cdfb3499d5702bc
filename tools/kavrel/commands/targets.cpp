// kavrel targets: the targets that exist and, under a targets configuration, the
// declared ones.
#include <iostream>
#include <memory>

#include "commands/commands.h"
#include "target_listing.h"

namespace kavrel_cli {

namespace {

struct TargetsOptions {
  bool json = false;
};

// Where the list comes from. Every source gives a TargetListing, so that another
// one (a remote target server) is one option and one branch here.
TargetListing collect(const TargetsOptions&) {
  return listLocalTargets();
}

}  // namespace

Subcommand addTargetsCommand(CLI::App& app) {
  CLI::App* sub = app.add_subcommand(
      "targets", "List the targets that exist and those the targets configuration declares");
  auto o = std::make_shared<TargetsOptions>();
  sub->add_flag("--json", o->json, "Print the list as one JSON object");
  return {sub, [o] {
            const TargetListing listing = collect(*o);
            if (o->json)
              std::cout << targetsJson(listing).dump(2) << '\n';
            else
              printTargetTable(std::cout, listing);
            return 0;
          }};
}

}  // namespace kavrel_cli
