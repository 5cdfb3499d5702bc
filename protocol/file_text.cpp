#include "file_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kavrel_wire {
namespace {

bool refuse(std::string* why, const std::string& sentence) {
  if (why != nullptr) *why = sentence;
  return false;
}

}  // namespace

bool readFileText(const std::string& path, std::string* text, std::string* why) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return refuse(why, "cannot open " + path + ": " + std::strerror(errno));
  struct stat st {};
  std::string sentence;
  if (fstat(fd, &st) != 0) {
    sentence = "cannot read " + path + ": " + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    sentence = path + " is not a regular file";
  } else if (st.st_size > static_cast<off_t>(kMaxFileTextBytes)) {
    sentence = path + " is larger than " + std::to_string(kMaxFileTextBytes) + " bytes";
  }
  std::string read;
  if (sentence.empty()) {
    // One byte more than the bound shows a file that grew since fstat.
    char buffer[8192];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        sentence = "cannot read " + path + ": " + std::strerror(errno);
        break;
      }
      if (n == 0) break;
      read.append(buffer, static_cast<size_t>(n));
      if (read.size() > kMaxFileTextBytes) {
        sentence = path + " is larger than " + std::to_string(kMaxFileTextBytes) + " bytes";
        break;
      }
    }
  }
  close(fd);
  if (!sentence.empty()) return refuse(why, sentence);
  *text = std::move(read);
  return true;
}

std::string withoutTrailingSpace(std::string text) {
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
    text.pop_back();
  return text;
}

}  // namespace kavrel_wire
