// kavrel shell and kavrel run-script: the command interpreter on standard input
// or on a file.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "commands/commands.h"
#include "failure.h"
#include "input_file.h"
#include "platform/process.h"
#include "shell/interpreter.h"
#include "shell/interruption.h"
#include "values.h"

namespace kavrel_cli {

namespace {

struct ShellOptions {
  std::string bitfile;
  std::string resource;
  std::string signature;
  std::string attribute = "0";
  std::string script;
  bool keepGoing = false;
  bool echo = false;
  std::string clock;
  std::string radix = "auto";
};

void addSessionOptions(CLI::App* sub, ShellOptions& o, bool required) {
  CLI::Option* b = sub->add_option("-b,--bitfile", o.bitfile, "The bitfile to open");
  CLI::Option* r = sub->add_option("-r,--resource", o.resource, "The target's resource name");
  if (required) {
    b->required();
    r->required();
  } else {
    b->needs(r);
    r->needs(b);
  }
  sub->add_option("--signature", o.signature, "The signature the bitfile must have");
  sub->add_option("--attribute", o.attribute, "The attribute bits of the open");
  sub->add_flag("-k,--keep-going", o.keepGoing, "Go on after a failed command");
  sub->add_flag("--echo", o.echo, "Print each command before its output");
  sub->add_option("--clock", o.clock,
                  "The clock of the simulated targets it opens: wall or virtual (before their "
                  "first open)")
      ->check(CLI::IsMember({"wall", "virtual"}));
  sub->add_option("--radix", o.radix,
                  "How integer values show: dec, hex or both (auto: both on a terminal, else dec)")
      ->check(CLI::IsMember({"auto", "dec", "hex", "both"}));
}

// Where the lines come from: an edited terminal, a terminal or stream read as it
// is, or a file.
enum class Input { EditedTerminal, Stream };

int runInterpreter(const ShellOptions& o, std::istream& in, Input input,
                   InterpreterOptions options) {
  ShellContext context(std::cout, std::cerr);
  context.clock = o.clock;
  // Both forms help a user at a terminal; a script's output keeps one form to parse.
  context.radix = o.radix == "auto"
                      ? (input == Input::EditedTerminal ? Radix::Both : Radix::Decimal)
                      : *radixNamed(o.radix);
  Interpreter interpreter(context);
  options.echo = o.echo;
  options.keepGoing = options.keepGoing || o.keepGoing;
  if (!o.bitfile.empty()) {
    // The same open as the shell's own command, so that it is reported alike.
    std::string line = "open \"" + o.bitfile + "\" \"" + o.resource + "\" ";
    line += o.signature.empty() ? "-" : "\"" + o.signature + "\"";
    line += " " + std::to_string(parseUnsigned(o.attribute, 0xFFFFFFFFu, "an attribute"));
    if (!interpreter.runLine(line, 0, "command line")) return kExitFailure;
  }
  if (input == Input::EditedTerminal) {
    catchInterrupts();
    context.interrupt = &interruptFlag();
    EditedLines lines("kavrel> ", shellHistoryPath(), [&interpreter](const std::string& before) {
      return interpreter.completions(before);
    });
    options.endWithNewline = true;
    return interpreter.runAll(lines, options);
  }
  StreamLines lines(in, std::cout);
  return interpreter.runAll(lines, options);
}

}  // namespace

Subcommand addShellCommand(CLI::App& app) {
  CLI::App* sub = app.add_subcommand(
      "shell", "Open a session and run commands from standard input (\"help\" lists them)");
  auto o = std::make_shared<ShellOptions>();
  addSessionOptions(sub, *o, true);
  return {sub, [o] {
            InterpreterOptions options;
            // On a terminal the shell prompts and goes on after a failure; fed by a
            // pipe or a file it behaves like run-script.
            const bool terminal = platform::standardInputIsTerminal();
            options.keepGoing = terminal;
            options.statusOfLastCommand = terminal;
            options.source = terminal ? "" : "stdin";
            return runInterpreter(*o, std::cin, terminal ? Input::EditedTerminal : Input::Stream,
                                  options);
          }};
}

Subcommand addRunScriptCommand(CLI::App& app) {
  CLI::App* sub = app.add_subcommand(
      "run-script", "Run shell commands from FILE (- for standard input), one per line");
  auto o = std::make_shared<ShellOptions>();
  sub->add_option("FILE", o->script, "The script")->required();
  addSessionOptions(sub, *o, false);
  return {sub, [o] {
            InterpreterOptions options;
            options.source = o->script == "-" ? "stdin" : o->script;
            if (o->script == "-") return runInterpreter(*o, std::cin, Input::Stream, options);
            requireInputFile(o->script, true);
            std::ifstream in(std::filesystem::u8path(o->script));
            if (!in) throw InputError(o->script + ": cannot be opened");
            return runInterpreter(*o, in, Input::Stream, options);
          }};
}

}  // namespace kavrel_cli
