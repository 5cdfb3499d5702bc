/*
 * Decides from a request's method, path and headers alone whether it may be answered, and supplies
 * the headers that go with the answers. check() runs its tests in a fixed order and returns the
 * first refusal: the host and origin, then the method, then for paths under /api/ the bearer
 * token, and for a POST there the write consent, the CSRF token and the body type. Other paths
 * leave before the token test, so the page can load before the user has given a token. check()
 * changes no member.
 */
#include "web_guard.h"

#include "addresses.h"
#include "same_secret.h"

namespace kavrel_server {
namespace {

// The host part of a Host header: "127.0.0.1" of "127.0.0.1:8080", "::1" of "[::1]:8080".
std::string hostPart(const std::string& host) {
  if (!host.empty() && host[0] == '[') {
    // For "[::1]:8080" the bracket closes at index 4, so three characters from index 1 give "::1".
    // An unclosed bracket gives an empty host.
    const size_t close = host.find(']');
    return close == std::string::npos ? "" : host.substr(1, close - 1);
  }
  return host.substr(0, host.find(':'));
}

bool isApi(const std::string& path) {
  return path.rfind("/api/", 0) == 0;
}

}  // namespace

WebGuard::WebGuard(std::string token, bool tls, bool allowWrites, std::string csrf)
    : token_(std::move(token)), tls_(tls), allowWrites_(allowWrites), csrf_(std::move(csrf)) {}

std::optional<Refusal> WebGuard::check(const RequestFacts& r) const {
  // A plain listener is on loopback: a name that resolves there from elsewhere
  // (DNS rebinding) would otherwise make another site this one.
  if (!tls_ && !kavrel_wire::isLoopbackHost(hostPart(r.host)))
    return Refusal{421, "this server answers only to its loopback address"};
  const std::string own = std::string(tls_ ? "https://" : "http://") + r.host;
  if (!r.origin.empty() && r.origin != own)
    return Refusal{403, "requests from another origin are refused"};
  // Browsers send "none" when the user opens the page directly, for example by typing its address.
  if (!r.fetchSite.empty() && r.fetchSite != "same-origin" && r.fetchSite != "none")
    return Refusal{403, "requests from another site are refused"};
  const bool read = r.method == "GET" || r.method == "HEAD";
  if (!read && r.method != "POST") return Refusal{405, "only GET and POST are answered"};
  if (!isApi(r.path)) {
    if (!read) return Refusal{405, "the page's files are only read"};
    return std::nullopt;
  }
  const std::string bearer = "Bearer ";
  const std::string given =
      r.authorization.rfind(bearer, 0) == 0 ? r.authorization.substr(bearer.size()) : "";
  // An empty token_ turns this test off.
  if (!token_.empty() && (given.empty() || !sameSecret(given, token_)))
    return Refusal{401, given.empty() ? "the API needs the server's token" : "wrong token"};
  if (read) return std::nullopt;
  if (!allowWrites_)
    return Refusal{403, "writes are off: the server was started without --http-allow-writes"};
  if (r.csrf.empty() || !sameSecret(r.csrf, csrf_))
    return Refusal{403, "a write needs the CSRF token of this server run"};
  // Matching the prefix lets "application/json; charset=utf-8" through.
  if (r.contentType.rfind("application/json", 0) != 0)
    return Refusal{415, "a write's body is JSON"};
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> WebGuard::headers(bool tls) {
  std::vector<std::pair<std::string, std::string>> h{
      {"Content-Security-Policy",
       "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
       "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
      {"Cross-Origin-Opener-Policy", "same-origin"},
      {"Cross-Origin-Resource-Policy", "same-origin"},
      {"Cache-Control", "no-store"}};
  if (tls) h.emplace_back("Strict-Transport-Security", "max-age=31536000");
  return h;
}

}  // namespace kavrel_server
