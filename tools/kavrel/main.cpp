// kavrel: a command-line client of libKavrel.so.
#include <CLI/CLI.hpp>
#include <iostream>
#include <vector>

#include "commands/commands.h"
#include "failure.h"

int main(int argc, char** argv) {
  using namespace kavrel_cli;
  CLI::App app{"kavrel: inspect bitfiles, look up status codes, and drive FPGA targets"};
  app.require_subcommand(1);
  std::vector<Subcommand> commands = {addInfoCommand(app), addStatusCommand(app),
                                      addShellCommand(app), addRunScriptCommand(app),
                                      addStreamCommand(app), addTargetsCommand(app)};
  // A mistyped command would otherwise be reported as a missing one.
  if (argc > 1 && argv[1][0] != '-') {
    std::string names;
    bool known = false;
    for (const Subcommand& c : commands) {
      names += (names.empty() ? "" : ", ") + c.app->get_name();
      known = known || c.app->get_name() == argv[1];
    }
    if (!known) {
      std::cerr << "kavrel: unknown command \"" << argv[1] << "\" (" << names << ")\n";
      return kExitUsage;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kExitUsage;
  }
  try {
    for (const Subcommand& c : commands)
      if (c.app->parsed()) return c.run();
  } catch (const ExportFailure& e) {
    std::cerr << "kavrel: error: " << e.what() << '\n';
    return kExitFailure;
  } catch (const InputError& e) {
    std::cerr << "kavrel: error: " << e.what() << '\n';
    return kExitFailure;
  } catch (const UsageError& e) {
    std::cerr << "kavrel: " << e.what() << '\n';
    return kExitUsage;
  } catch (const std::exception& e) {
    std::cerr << "kavrel: error: " << e.what() << '\n';
    return kExitFailure;
  }
  return kExitUsage;
}
