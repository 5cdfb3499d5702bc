#include "failure.h"

#include <string_view>

#include "sim_bridge.h"
#include "status_table.h"

namespace kavrel_cli {

namespace {

// The simulated target's sentence about a failure it just reported on this
// thread, when it says more than the code's meaning: an RTL design's broken
// rule with its port and cycle, say. Only for the simulated target's codes,
// which it gives with a sentence; a code of the library leaves whatever sentence
// an earlier failure set.
std::string simSentenceFor(int32_t code) {
  const StatusInfo* info = findStatus(code);
  if (info == nullptr || std::string_view(info->origin) != "simulated target") return "";
  std::string text = simLastErrorText();
  return text == info->meaning ? "" : text;
}

std::string failureText(const std::string& exportName, int32_t code, const std::string& context,
                        const std::string& cause) {
  return exportName + " failed: " + describeStatus(code) + (context.empty() ? "" : " " + context) +
         (cause.empty() ? "" : ": " + cause);
}

}  // namespace

// The base class is initialised before the members, so failureText reads exportName before it is
// moved from; moving it earlier would empty the name in the message.
ExportFailure::ExportFailure(std::string exportName, int32_t code, const std::string& context,
                             const std::string& cause)
    : std::runtime_error(failureText(exportName, code, context, cause)),
      exportName_(std::move(exportName)),
      code_(code),
      context_(context),
      cause_(cause) {}

std::string describeStatus(int32_t code) {
  const StatusInfo* info = findStatus(code);
  if (info == nullptr)
    return std::to_string(code) + " (a code neither the library nor the simulated target defines)";
  return std::to_string(code) + " " + info->name + " (" + info->meaning + ")";
}

int32_t check(const char* exportName, int32_t status) {
  if (status < 0) throw ExportFailure(exportName, status, "", simSentenceFor(status));
  return status;
}

int32_t checkWithCause(const char* exportName, int32_t status) {
  // The simulated target's text is fetched only after a failure.
  if (status < 0) throw ExportFailure(exportName, status, "", simLastErrorText());
  return status;
}

std::string warningText(const std::string& exportName, int32_t status) {
  return "warning: " + exportName + " returned " + describeStatus(status);
}

}  // namespace kavrel_cli
