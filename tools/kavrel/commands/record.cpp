// kavrel record [--data full|digest] [--digest-above BYTES] FILE -- PROGRAM ARGS...:
// runs a program with every session object it opens recorded to FILE.
#include <memory>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "failure.h"
#include "platform/process.h"

namespace kavrel_cli {

Subcommand addRecordCommand(CLI::App& app) {
  CLI::App* sub = app.add_subcommand(
      "record", "Run a program and record every operation of the sessions it opens to FILE");
  auto file = std::make_shared<std::string>();
  auto data = std::make_shared<std::string>("full");
  auto digestAbove = std::make_shared<size_t>(64);
  auto command = std::make_shared<std::vector<std::string>>();
  sub->add_option("--data", *data,
                  "full: keep the data moved; digest: keep only its SHA-256 above the size")
      ->check(CLI::IsMember({"full", "digest"}));
  sub->add_option("--digest-above", *digestAbove,
                  "With --data digest, the size in bytes above which only the digest is kept")
      ->check(CLI::NonNegativeNumber);
  sub->add_option("FILE", *file, "The recording to write")->required();
  sub->add_option("PROGRAM", *command, "The program and its arguments, after --")->required();
  return {sub, [file, data, digestAbove, command] {
            // The recording is made by the session services inside the program.
            platform::setEnvironment("KAVREL_RECORD", *file);
            platform::setEnvironment("KAVREL_RECORD_DATA", *data);
            platform::setEnvironment("KAVREL_RECORD_DIGEST_ABOVE", std::to_string(*digestAbove));
            return platform::runProgram(*command);
          }};
}

}  // namespace kavrel_cli
