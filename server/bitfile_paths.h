// Bitfile paths that clients send, resolved inside the server's allowed folders.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kavrel_server {

class BitfilePaths {
 public:
  // folders: each made absolute and free of symlinks at start.
  explicit BitfilePaths(const std::vector<std::string>& folders);

  // The real path of requested, or nothing (with *code set) when it has a ".."
  // part, is relative and in none of the folders, or resolves (through symlinks
  // too) outside every folder: kSimStatusServerNotAllowed; kSimStatusBitfileNotFound
  // when it does not exist in any of them.
  std::optional<std::string> resolve(const std::string& requested, int32_t* code) const;

  const std::vector<std::string>& folders() const { return folders_; }

 private:
  std::vector<std::string> folders_;
};

}  // namespace kavrel_server
