// kavrel info BITFILE: the image's registers, FIFOs, interrupts and models.
#include <iostream>
#include <memory>

#include "bitfile_report.h"
#include "commands/commands.h"

namespace kavrel_cli {

Subcommand addInfoCommand(CLI::App& app) {
  CLI::App* sub =
      app.add_subcommand("info", "Show a bitfile's registers, FIFOs, interrupts and models");
  auto path = std::make_shared<std::string>();
  sub->add_option("BITFILE", *path, "A simulated-target bitfile")->required();
  return {sub, [path] {
            printBitfileReport(std::cout, loadBitfileModel(*path));
            return 0;
          }};
}

}  // namespace kavrel_cli
