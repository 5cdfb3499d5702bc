#include "input_file.h"

#include "failure.h"
#include "platform/files.h"

namespace kavrel_cli {

// The simulated target's own look at a file: devices such as NUL, pipes and
// folders are told apart on the open handle, as they are for a bitfile.
void requireInputFile(const std::string& path, bool streamsAllowed) {
  using kavrel_sim::platform::FileKind;
  kavrel_sim::platform::InputFile file(path);
  if (!file.isOpen()) throw InputError(path + ": " + file.error());
  FileKind kind = FileKind::Other;
  uint64_t size = 0;
  if (!file.examine(&kind, &size)) throw InputError(path + ": " + file.error());
  if (kind == FileKind::Regular) return;
  if (streamsAllowed && (kind == FileKind::Pipe || kind == FileKind::Device)) return;
  throw InputError(path + ": is " + kavrel_sim::platform::describeKind(kind) + ", not a file");
}

}  // namespace kavrel_cli
