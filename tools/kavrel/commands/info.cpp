// kavrel info BITFILE: the image's registers, FIFOs, interrupts and models.
#include <iostream>
#include <memory>

#include "bitfile_json.h"
#include "bitfile_report.h"
#include "commands/commands.h"

namespace kavrel_cli {

Subcommand addInfoCommand(CLI::App& app) {
  CLI::App* sub =
      app.add_subcommand("info", "Show a bitfile's registers, FIFOs, interrupts and models");
  // The parser writes through references to these values after this function has returned, and the
  // runner reads them later still. The runner's copies of the shared pointers keep them alive
  // until then.
  auto path = std::make_shared<std::string>();
  auto json = std::make_shared<bool>(false);
  sub->add_option("BITFILE", *path, "A simulated-target bitfile")->required();
  sub->add_flag("--json", *json, "Print what the bitfile declares as one JSON object");
  // The model is loaded before anything is printed, so a refused bitfile leaves standard output
  // empty.
  return {sub, [path, json] {
            const BitfileModel model = loadBitfileModel(*path);
            if (*json)
              std::cout << bitfileJson(model).dump(2) << '\n';
            else
              printBitfileReport(std::cout, model);
            return 0;
          }};
}

}  // namespace kavrel_cli
