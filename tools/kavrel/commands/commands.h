// The subcommands of `kavrel`. Each adds itself to the application and returns
// what runs it once the command line has been parsed.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>

namespace kavrel_cli {

// Returns the exit code. Failures are thrown (failure.h) and reported by main.
using CommandRunner = std::function<int()>;

struct Subcommand {
  CLI::App* app;
  CommandRunner run;
};

Subcommand addInfoCommand(CLI::App& app);
Subcommand addStatusCommand(CLI::App& app);
Subcommand addShellCommand(CLI::App& app);
Subcommand addRunScriptCommand(CLI::App& app);
Subcommand addStreamCommand(CLI::App& app);
Subcommand addTargetsCommand(CLI::App& app);
Subcommand addVersionCommand(CLI::App& app);
Subcommand addRecordCommand(CLI::App& app);
Subcommand addReplayCommand(CLI::App& app);
Subcommand addClockCommand(CLI::App& app);

}  // namespace kavrel_cli
