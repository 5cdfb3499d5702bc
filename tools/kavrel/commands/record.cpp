// kavrel record [--data full|digest] [--digest-above BYTES] FILE -- PROGRAM ARGS...:
// runs a program with every session object it opens recorded to FILE.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "failure.h"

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
            setenv("KAVREL_RECORD", file->c_str(), 1);
            setenv("KAVREL_RECORD_DATA", data->c_str(), 1);
            setenv("KAVREL_RECORD_DIGEST_ABOVE", std::to_string(*digestAbove).c_str(), 1);
            std::vector<char*> argv;
            for (std::string& a : *command) argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            throw InputError("cannot run " + command->front() + ": " + std::strerror(errno));
            return kExitFailure;
          }};
}

}  // namespace kavrel_cli
