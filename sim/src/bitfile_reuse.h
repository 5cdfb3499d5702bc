// Reuse of a bitfile already read, for the opens that name the same file again:
// most opens of a target join the image it holds, and reading and checking the
// whole bitfile each time would be most of their cost.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "bitfile.h"
#include "platform/files.h"

namespace kavrel_sim {

// What the system tells of a file that any change to it also changes. The change
// time cannot be set by a program: every write, rename over or change of metadata
// moves it to the clock's time then.
using platform::FileStamp;

class BitfileReuse {
 public:
  // The bitfile at path: the one read before when path is the same text and
  // names the same file, unchanged since; otherwise it is read and checked now
  // (loadBitfile), and remembered when the file had settled before the read.
  std::shared_ptr<const Bitfile> load(const char* path);

 private:
  std::mutex mutex_;
  std::string path_;
  FileStamp stamp_;
  std::shared_ptr<const Bitfile> bitfile_;
};

}  // namespace kavrel_sim
