#include "bitfile_reuse.h"

#include <time.h>

namespace kavrel_sim {
namespace {

// File times come from a coarse clock (one tick of the kernel's timer behind the
// real time), so a file whose change time is within this of a read may change
// again without its change time moving. Such a file is read again each time.
constexpr int64_t kSettledNs = 2'000'000'000;

int64_t nanoseconds(const timespec& t) {
  return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool FileStamp::of(const char* path, FileStamp* stamp) {
  struct stat st;
  if (::stat(path, &st) != 0) return false;
  stamp->device = st.st_dev;
  stamp->inode = st.st_ino;
  stamp->size = st.st_size;
  stamp->modified = st.st_mtim;
  stamp->changed = st.st_ctim;
  return true;
}

bool FileStamp::operator==(const FileStamp& o) const {
  return device == o.device && inode == o.inode && size == o.size &&
         sameTime(modified, o.modified) && sameTime(changed, o.changed);
}

std::shared_ptr<const Bitfile> BitfileReuse::load(const char* path) {
  FileStamp before;
  const bool stamped = path != nullptr && FileStamp::of(path, &before);
  if (stamped) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (bitfile_ && path_ == path && stamp_ == before) return bitfile_;
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::shared_ptr<const Bitfile> loaded = loadBitfile(path);
  // Remembered only when the file did not change while it was read and had
  // settled before. A relative path names a plugin through the working folder
  // of the read, so one is remembered only for a bitfile without plugins.
  FileStamp after;
  bool plugins = false;
  for (const BehaviourDef& d : loaded->model) plugins |= d.kind == BehaviourDef::Kind::Plugin;
  if (stamped && FileStamp::of(path, &after) && after == before &&
      nanoseconds(before.changed) < nanoseconds(now) - kSettledNs &&
      nanoseconds(before.modified) < nanoseconds(now) - kSettledNs &&
      (path[0] == '/' || !plugins)) {
    std::lock_guard<std::mutex> lock(mutex_);
    path_ = path;
    stamp_ = before;
    bitfile_ = loaded;
  }
  return loaded;
}

}  // namespace kavrel_sim
