/*
 * Maps a bitfile path sent by a client to a real file below one of the allowed folders, and words
 * the answers without naming those folders. Folders and candidates both pass through realpath
 * before they are compared, so the prefix test sees where symlinks finally lead. Callers resolve
 * first, then use refusal with the code or asRequested with the path.
 */
#include "bitfile_paths.h"

#include <climits>
#include <cstdlib>

#include "kavrel_remote/remote_status_codes.h"
#include "kavrel_sim/sim_status_codes.h"

namespace kavrel_server {
namespace {

std::optional<std::string> realPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) == nullptr) return std::nullopt;
  return std::string(buffer);
}

// Looks for a whole component: "a/../b" is caught, "a..b" is not.
bool hasDotDot(const std::string& path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0 && end - start == 2) return true;
    start = end + 1;
  }
  return false;
}

// The character after the prefix must be a slash: "/data/bits2/x" starts with "/data/bits" but is
// not inside it. The folder itself does not count as inside.
bool inside(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         (folder.back() == '/' || path[folder.size()] == '/');
}

}  // namespace

// A folder that cannot be resolved now is left out for the life of the object, even if it appears
// later.
BitfilePaths::BitfilePaths(const std::vector<std::string>& folders) {
  for (const std::string& f : folders)
    if (auto real = realPath(f)) folders_.push_back(*real);
}

std::optional<std::string> BitfilePaths::resolve(const std::string& requested,
                                                 int32_t* code) const {
  *code = kRemoteStatusServerNotAllowed;
  if (requested.empty() || hasDotDot(requested)) return std::nullopt;
  bool exists = false;
  for (const std::string& folder : folders_) {
    const std::string candidate = requested[0] == '/' ? requested : folder + "/" + requested;
    const std::optional<std::string> real = realPath(candidate);
    if (!real) continue;
    // Remembered so that a file found outside the folders is told apart from one found nowhere.
    exists = true;
    if (inside(*real, folder)) {
      *code = 0;
      return real;
    }
  }
  if (!exists) *code = kSimStatusBitfileNotFound;
  return std::nullopt;
}

std::string BitfilePaths::refusal(const std::string& requested, int32_t code) {
  const std::string named = "bitfile \"" + requested + "\"";
  if (code == kSimStatusBitfileNotFound)
    return named + " is in none of the server's bitfile folders";
  if (requested.empty()) return "no bitfile named";
  return named +
         " lies outside the server's bitfile folders (a \"..\" part, a path or a "
         "symlink that leaves them)";
}

std::string BitfilePaths::asRequested(std::string text, const std::string& real,
                                      const std::string& requested) {
  if (real.empty()) return text;
  // The search resumes behind the inserted text; otherwise a requested path that contains real
  // would be replaced without end.
  for (size_t at = text.find(real); at != std::string::npos;
       at = text.find(real, at + requested.size()))
    text.replace(at, real.size(), requested);
  return text;
}

}  // namespace kavrel_server
