#include "bitfile_reuse.h"

namespace kavrel_sim {
namespace {

// File times come from a coarse clock (one tick of the kernel's timer behind the
// real time), so a file whose change time is within this of a read may change
// again without its change time moving. Such a file is read again each time.
constexpr int64_t kSettledNs = 2'000'000'000;

}  // namespace

std::shared_ptr<const Bitfile> BitfileReuse::load(const char* path) {
  FileStamp before;
  const bool stamped = path != nullptr && platform::stampOf(path, &before);
  if (stamped) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (bitfile_ && path_ == path && stamp_ == before) return bitfile_;
  }
  const int64_t now = platform::fileClockNs();
  std::shared_ptr<const Bitfile> loaded = loadBitfile(path);
  // Remembered only when the file did not change while it was read and had
  // settled before. A relative path names a plugin through the working folder
  // of the read, so one is remembered only for a bitfile without plugins.
  FileStamp after;
  bool plugins = false;
  for (const BehaviourDef& d : loaded->model) plugins |= d.isPlugin();
  if (stamped && platform::stampOf(path, &after) && after == before &&
      before.changedNs < now - kSettledNs && before.modifiedNs < now - kSettledNs &&
      (platform::isAbsolutePath(path) || !plugins)) {
    std::lock_guard<std::mutex> lock(mutex_);
    path_ = path;
    stamp_ = before;
    bitfile_ = loaded;
  }
  return loaded;
}

}  // namespace kavrel_sim
