// kavrel replay FILE --against NAME [--bitfile PATH]: makes a recording's calls
// again on the target NAME and reports the first divergence, or that none
// occurred. kavrel replay FILE -- PROGRAM ARGS...: runs a program with every
// session it opens served back from the recording, with no target.
#include "replay.h"

#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include "commands/commands.h"
#include "failure.h"
#include "kavrel_providers/sim_lookup.h"
#include "platform/process.h"
#include "recording.h"
#include "trevodevenum/services.h"

namespace kavrel_cli {
namespace {

// The service function of that name in the process (libKavrel.so brings the
// service libraries), typed as the header declares it.
#define KAVREL_CLI_SERVICE_(name) reinterpret_cast<decltype(&name)>(kavrelProcessSymbol(#name))

// Opens a recorded session's object on target, as the recording opened it; a
// server session's handle goes to handles, to be given back after the replay.
trevo::IFpgaSession* openOn(const std::string& target, const kavrel_record::RecordedCall& first,
                            std::vector<uint32_t>* handles, std::string* why) {
  trevo::IFpgaSession* session = nullptr;
  int32_t code = 0;
  if (first.origin == "server") {
    static auto* const handleOf = KAVREL_CLI_SERVICE_(trevosession_GetSessionHandle);
    static auto* const open = KAVREL_CLI_SERVICE_(TrevoSrv_open_IFpgaSession);
    uint32_t handle = 0;
    if (handleOf == nullptr || open == nullptr) {
      *why = "the process has no session services";
      return nullptr;
    }
    code = handleOf(&handle);
    if (code >= 0) {
      handles->push_back(handle);
      code = open(target.c_str(), handle, &session);
    }
  } else {
    static auto* const open = KAVREL_CLI_SERVICE_(trevodevenum_getFpgaSession);
    if (open == nullptr) {
      *why = "the process has no session services";
      return nullptr;
    }
    code = open(target.c_str(), 0, &session);
  }
  if (code < 0 || session == nullptr) {
    *why = "opening " + target + " failed with " + describeStatus(code);
    return nullptr;
  }
  return session;
}

}  // namespace

Subcommand addReplayCommand(CLI::App& app) {
  CLI::App* sub = app.add_subcommand(
      "replay", "Make a recording's calls again on a target and report the first divergence");
  auto file = std::make_shared<std::string>();
  auto target = std::make_shared<std::string>();
  auto bitfile = std::make_shared<std::string>();
  auto command = std::make_shared<std::vector<std::string>>();
  sub->add_option("FILE", *file, "A recording made by kavrel record")->required();
  CLI::Option* against =
      sub->add_option("--against", *target, "The resource name of the target to drive");
  sub->add_option("--bitfile", *bitfile, "Open this bitfile wherever the recording opened one")
      ->needs(against);
  CLI::Option* program = sub->add_option(
      "PROGRAM", *command, "After --: a program to serve the recording back to, with no target");
  against->excludes(program);
  return {
      sub, [file, target, bitfile, command] {
        if (target->empty() && command->empty())
          throw UsageError("replay needs --against NAME, or -- PROGRAM to serve the recording to");
        kavrel_record::Recording recording;
        try {
          recording = kavrel_record::readRecording(*file);
        } catch (const std::runtime_error& e) {
          throw InputError(e.what());
        }
        if (!command->empty()) {
          // The session services inside the program serve the recording.
          platform::setEnvironment("KAVREL_REPLAY", *file);
          platform::unsetEnvironment("KAVREL_RECORD");
          return platform::runProgram(*command);
        }
        kavrel_record::ReplayOptions options;
        options.bitfile = *bitfile;
        std::vector<uint32_t> handles;
        const kavrel_record::ReplayReport report = kavrel_record::replay(
            recording,
            [&](const kavrel_record::RecordedCall& first, std::string* why) {
              return openOn(*target, first, &handles, why);
            },
            options);
        static auto* const release = KAVREL_CLI_SERVICE_(trevosession_ReleaseSessionHandle);
        for (uint32_t handle : handles)
          if (release != nullptr) release(handle);
        std::cout << report.sentence << '\n';
        return report.diverged ? kExitFailure : 0;
      }};
}

}  // namespace kavrel_cli
