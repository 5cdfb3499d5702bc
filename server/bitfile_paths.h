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
  // too) outside every folder: kRemoteStatusServerNotAllowed; kSimStatusBitfileNotFound
  // when it does not exist in any of them.
  std::optional<std::string> resolve(const std::string& requested, int32_t* code) const;

  // The sentence for a path resolve refused with code. It names the path as the
  // client sent it and none of the server's folders.
  static std::string refusal(const std::string& requested, int32_t code);
  // text with every mention of the resolved path real put back as requested, so
  // that the target's sentences tell the client nothing of the server's folders.
  static std::string asRequested(std::string text, const std::string& real,
                                 const std::string& requested);

  const std::vector<std::string>& folders() const { return folders_; }

 private:
  std::vector<std::string> folders_;
};

}  // namespace kavrel_server
