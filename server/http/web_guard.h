// Who may use the web view, and how: the checks every HTTP request passes before
// it is answered, and the headers every answer carries. The page is served to
// anyone who reaches the listener (it holds no data); the API needs the server's
// token, comes from the page's own origin only, and writes need both the
// operator's consent (--http-allow-writes) and the run's CSRF token.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kavrel_server {

// What a request shows of itself, taken from its headers.
struct RequestFacts {
  std::string method;
  std::string path;
  std::string host;           // Host
  std::string origin;         // Origin, "" when absent
  std::string fetchSite;      // Sec-Fetch-Site, "" when absent
  std::string authorization;  // Authorization
  std::string csrf;           // X-Kavrel-CSRF
  std::string contentType;    // Content-Type
};

struct Refusal {
  int httpStatus;
  std::string reason;
};

class WebGuard {
 public:
  // token: the server's client token, "" when it asks for none. tls: whether the
  // listener speaks TLS. csrf: the run's CSRF token.
  WebGuard(std::string token, bool tls, bool allowWrites, std::string csrf);

  // Nothing, or why the request is refused.
  std::optional<Refusal> check(const RequestFacts& request) const;

  bool allowsWrites() const { return allowWrites_; }
  const std::string& csrf() const { return csrf_; }

  // The headers of every answer: a content security policy that allows only the
  // server's own files, no framing, no sniffing, no referrer, no sharing across origins.
  static std::vector<std::pair<std::string, std::string>> headers(bool tls);

 private:
  std::string token_;
  bool tls_;
  bool allowWrites_;
  std::string csrf_;
};

}  // namespace kavrel_server
