// A file written in full or not at all.
//
// What is written goes to a temporary file beside the target; commit() renames it
// into place. An existing file is replaced only when replacing was asked for, so
// a stream that fails, or brings nothing, never wipes what was there. A file left
// uncommitted keeps what arrived under its temporary name, unless nothing did.
// A pipe or a device (/dev/stdout) is written directly: there is nothing to keep.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace kavrel_cli {

class OutputFile {
 public:
  // Throws InputError when path is a regular file and replace is false, when its
  // folder cannot take the temporary file, or when path is a folder.
  OutputFile(std::string path, bool replace);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Throws InputError when the write fails.
  void write(const void* bytes, size_t size);
  // Flushes, closes and renames the temporary file into place; throws InputError.
  void commit();
  // Gives up: the temporary file stays when anything was written, else it is
  // removed. Returns the temporary path when it stays, else "".
  std::string abandon();

  const std::string& path() const { return path_; }
  size_t written() const { return written_; }

 private:
  void closeFile();
  const std::string& writtenPath() const { return temporary_.empty() ? path_ : temporary_; }

  std::string path_;
  std::string temporary_;
  bool replace_;
  FILE* file_ = nullptr;
  size_t written_ = 0;
  bool done_ = false;
};

}  // namespace kavrel_cli
