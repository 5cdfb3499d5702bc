// kavrel: a command-line client of libKavrel.so.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "failure.h"
#include "platform/process.h"
#include "printable.h"
#include "suggestion.h"

namespace {

// Reports the first word of the command line that no option of its command takes:
// `kavrel shell: unknown option "--bitfle"; did you mean "--bitfile"?`.
bool reportUnknownOption(const CLI::App& app, const std::vector<kavrel_cli::Subcommand>& commands) {
  for (const kavrel_cli::Subcommand& c : commands) {
    for (const std::string& word : c.app->remaining()) {
      // What follows "--" is a program's own command line (kavrel record).
      if (word == "--") break;
      if (word.size() < 2 || word[0] != '-') continue;
      std::vector<std::string> names;
      for (const CLI::Option* option : c.app->get_options()) {
        for (const std::string& n : option->get_lnames()) names.push_back("--" + n);
        for (const std::string& n : option->get_snames()) names.push_back("-" + n);
      }
      const std::string option = word.substr(0, word.find('='));
      std::cerr << app.get_name() << ' ' << c.app->get_name() << ": unknown option \"" << option
                << "\"" << kavrel_cli::didYouMean(option, names) << " (\"" << app.get_name() << ' '
                << c.app->get_name() << " --help\" lists the options)\n";
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kavrel_cli;
  platform::prepareStandardStreams();
  CLI::App app{"kavrel: inspect bitfiles, look up status codes, and drive FPGA targets"};
  app.name("kavrel");
  app.require_subcommand(1);
  // Options start with "-" on every system: on Windows "/path" stays a path.
  app.allow_windows_style_options(false);
  std::vector<Subcommand> commands = {addInfoCommand(app),    addStatusCommand(app),
                                      addShellCommand(app),   addRunScriptCommand(app),
                                      addStreamCommand(app),  addTargetsCommand(app),
                                      addRecordCommand(app),  addReplayCommand(app),
                                      addVersionCommand(app), addClockCommand(app)};
  app.footer(
      "\"kavrel COMMAND --help\" shows a command's options; docs/cli.md describes them all.");

  // "kavrel help [COMMAND]" is "kavrel [COMMAND] --help", and "kavrel --version" is
  // "kavrel version".
  std::vector<std::string> args = platform::commandLineArguments(argc, argv);
  if (!args.empty() && args[0] == "help") {
    args.erase(args.begin());
    args.insert(args.begin() + (args.empty() ? 0 : 1), "--help");
  } else if (!args.empty() && args[0] == "--version") {
    args[0] = "version";
  }
  // A mistyped command would otherwise be reported as a missing one.
  if (!args.empty() && args[0][0] != '-') {
    std::vector<std::string> names;
    for (const Subcommand& c : commands) names.push_back(c.app->get_name());
    if (std::find(names.begin(), names.end(), args[0]) == names.end()) {
      std::string list;
      for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
      std::cerr << "kavrel: unknown command \"" << args[0] << "\"" << didYouMean(args[0], names)
                << " (" << list << ", help)\n";
      return kExitUsage;
    }
  }
  try {
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // An option the command does not know is the mistake, also when it makes a
    // required option look missing ("--bitfle" for "--bitfile").
    if (reportUnknownOption(app, commands)) return kExitUsage;
    app.exit(e);
    return kExitUsage;
  }
  try {
    for (const Subcommand& c : commands)
      if (c.app->parsed()) return c.run();
  } catch (const ExportFailure& e) {
    // Messages repeat names of bitfiles and sentences of the target.
    std::cerr << "kavrel: error: " << printable(e.what()) << '\n';
    return kExitFailure;
  } catch (const InputError& e) {
    std::cerr << "kavrel: error: " << printable(e.what()) << '\n';
    return kExitFailure;
  } catch (const UsageError& e) {
    std::cerr << "kavrel: " << printable(e.what()) << '\n';
    return kExitUsage;
  } catch (const std::exception& e) {
    std::cerr << "kavrel: error: " << printable(e.what()) << '\n';
    return kExitFailure;
  }
  return kExitUsage;
}
