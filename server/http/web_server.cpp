/*
 * Serves the web view over HTTP or HTTPS: the page's files from memory, the targets as JSON, and a
 * stream of live events. start() loads the files, creates the server, registers the routes and
 * binds the port before a background thread begins to accept connections. Each request first
 * passes the guard in the pre-routing handler; the route handlers then turn path and query into
 * calls on the view and its results into answers. Handlers run on a pool of threads and share one
 * Impl, whose atomics count the open streams and tell them to end when stop() is called.
 */
#include "web_server.h"

#include <httplib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "live_stream.h"
#include "target_view.h"
#include "web_guard.h"
#include "wire.h"

namespace kavrel_server {
namespace fs = std::filesystem;

namespace {

// Pages open at once; each holds one of the listener's threads.
constexpr int kMaxStreams = 8;
// With all 8 streams open, 8 of the 16 threads are left for other requests.
constexpr int kThreads = kMaxStreams + 8;
constexpr size_t kMaxFileBytes = 4u << 20;
constexpr size_t kMaxBodyBytes = 64u << 10;

const std::map<std::string, std::string>& contentTypes() {
  static const std::map<std::string, std::string> types{{".html", "text/html; charset=utf-8"},
                                                        {".js", "text/javascript; charset=utf-8"},
                                                        {".css", "text/css; charset=utf-8"},
                                                        {".svg", "image/svg+xml"},
                                                        {".png", "image/png"},
                                                        {".txt", "text/plain; charset=utf-8"},
                                                        {".json", "application/json"}};
  return types;
}

struct File {
  std::string type;
  std::string bytes;
};

// The page's files, read once at start: only these are ever served, whatever
// path a request names.
std::map<std::string, File> readFiles(const std::string& folder, std::string* problem) {
  std::map<std::string, File> files;
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    *problem = "the web view's files are missing: " + folder + " is no folder";
    return files;
  }
  for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
    // A file over 4 MiB is left out of the map, so a request for it gets a 404.
    if (!entry.is_regular_file() || entry.file_size() > kMaxFileBytes) continue;
    // The key is the path a browser asks for: js/app.js below the folder becomes "/js/app.js",
    // with forward slashes on every platform.
    std::string name = fs::relative(entry.path(), folder).generic_string();
    std::string extension = entry.path().extension().string();
    // Licence files often have no extension and would be skipped below; this serves them as plain
    // text.
    if (entry.path().filename().string().rfind("LICENSE", 0) == 0) extension = ".txt";
    auto type = contentTypes().find(extension);
    if (type == contentTypes().end()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files["/" + name] = {type->second, bytes.str()};
  }
  // The map is returned even so; the caller has to look at the problem text to notice the failure.
  if (!files.count("/index.html")) *problem = "the web view's files are missing: no index.html";
  return files;
}

void answer(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  // With the default handler dump() throws on a string that is not valid UTF-8; this one puts the
  // replacement character in its place, so the answer still goes out.
  res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

std::optional<uint64_t> number(const std::string& text) {
  // Signs, spaces and empty text are refused. The largest 19-digit number, 9999999999999999999, is
  // below 2^64, so stoull cannot overflow; 20 digits are refused even when the value would fit.
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoull(text);
}

}  // namespace

std::string defaultWebFiles() {
  std::error_code error;
  // The folder is found from the running program's own path, not the working directory:
  // /opt/k/bin/server gives /opt/k/share/kavrel/web. An unreadable link gives "".
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return "";
  return (self.parent_path().parent_path() / "share" / "kavrel" / "web").string();
}

// The order of the members matters: they are initialised as declared, and guard is built from
// config, so config must stay above it. The handlers and the thread keep pointers to this object,
// so it must outlive them.
struct WebServer::Impl {
  WebConfig config;
  const Log& log;
  TargetView view;
  WebGuard guard;
  std::map<std::string, File> files;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  std::atomic<bool> stopping{false};
  std::atomic<int> streams{0};

  Impl(WebConfig c, HostedSessions& sessions, Activity& activity, const BitfilePaths& bitfiles,
       const Log& l)
      : config(std::move(c)),
        log(l),
        view(sessions, activity, bitfiles),
        guard(config.token, !config.tlsCert.empty(), config.allowWrites, kavrel_wire::randomId()) {}

  void routes();
  void stream(const httplib::Request& req, httplib::Response& res);
};

void WebServer::Impl::routes() {
  httplib::Server& s = *server;
  httplib::Headers headers;
  for (const auto& [name, value] : WebGuard::headers(!config.tlsCert.empty()))
    headers.emplace(name, value);
  s.set_default_headers(headers);
  s.set_payload_max_length(kMaxBodyBytes);
  // This runs before a route is chosen, so a route added later is guarded too. Handled ends the
  // request with the refusal; Unhandled lets routing go on.
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    RequestFacts facts{req.method,
                       req.path,
                       req.get_header_value("Host"),
                       req.get_header_value("Origin"),
                       req.get_header_value("Sec-Fetch-Site"),
                       req.get_header_value("Authorization"),
                       req.get_header_value("X-Kavrel-CSRF"),
                       req.get_header_value("Content-Type")};
    if (std::optional<Refusal> refused = guard.check(facts)) {
      log.info("web view refused " + req.method + " " + req.path + ": " + refused->reason);
      if (refused->httpStatus == 401) res.set_header("WWW-Authenticate", "Bearer");
      answer(res, refused->httpStatus, Json{{"error", refused->reason}});
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  // The page fetches its CSRF token here and sends it back with each write. With writes off it
  // gets null.
  s.Get("/api/v1/session", [this](const httplib::Request&, httplib::Response& res) {
    answer(res, 200,
           Json{{"writes", guard.allowsWrites()},
                {"csrf", guard.allowsWrites() ? Json(guard.csrf()) : Json(nullptr)}});
  });
  s.Get("/api/v1/targets", [this](const httplib::Request&, httplib::Response& res) {
    answer(res, 200, view.targets());
  });
  // The lambda holds no state, and the handlers capture it by value because they outlive this call
  // to routes().
  auto found = [](httplib::Response& res, const std::optional<Json>& j) {
    if (j)
      answer(res, 200, *j);
    else
      answer(res, 404, Json{{"error", "no such target"}});
  };
  s.Get(R"(/api/v1/targets/([^/]+))",
        [this, found](const httplib::Request& req, httplib::Response& res) {
          found(res, view.target(req.matches[1]));
        });
  s.Get(R"(/api/v1/targets/([^/]+)/live)",
        [this, found](const httplib::Request& req, httplib::Response& res) {
          found(res, view.live(req.matches[1]));
        });
  s.Get(R"(/api/v1/targets/([^/]+)/registers)",
        [this, found](const httplib::Request& req, httplib::Response& res) {
          found(res, view.registerValues(req.matches[1]));
        });
  s.Get(R"(/api/v1/targets/([^/]+)/events)",
        [this, found](const httplib::Request& req, httplib::Response& res) {
          // Without the parameter the count starts at 0, which asks for events from sequence 1 on;
          // text that is no number leaves this empty and gets a 400.
          const std::optional<uint64_t> after =
              req.has_param("after") ? number(req.get_param_value("after")) : uint64_t{0};
          if (!after) return answer(res, 400, Json{{"error", "after is a sequence number"}});
          found(res, view.events(req.matches[1], *after));
        });
  s.Get("/api/v1/stream",
        [this](const httplib::Request& req, httplib::Response& res) { stream(req, res); });

  s.Post(R"(/api/v1/targets/([^/]+)/registers/([^/]+))", [this](const httplib::Request& req,
                                                                httplib::Response& res) {
    // With exceptions turned off, malformed JSON yields a discarded value, which is not an object
    // and so gets the 400 below.
    const Json body = Json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("value"))
      return answer(res, 400, Json{{"error", "the body is {\"value\": ...}"}});
    const WriteOutcome out = view.writeRegister(req.matches[1], req.matches[2], body["value"]);
    answer(res, out.httpStatus, out.body);
  });
  s.Post(R"(/api/v1/targets/([^/]+)/fifos/([0-9]+)/(start|stop))",
         [this](const httplib::Request& req, httplib::Response& res) {
           // The pattern admits digits only, but of any length. 4294967296 would become FIFO 0 in
           // the cast below, so anything above 32 bits is refused first.
           const std::optional<uint64_t> fifo = number(req.matches[2]);
           if (!fifo || *fifo > 0xFFFFFFFFu)
             return answer(res, 404, Json{{"error", "no FIFO of that number"}});
           const WriteOutcome out = view.controlFifo(req.matches[1], static_cast<uint32_t>(*fifo),
                                                     req.matches[3] == "start");
           answer(res, out.httpStatus, out.body);
         });

  // The path is only a key into the map filled at start, so one such as "/../x" finds no entry and
  // does not reach the disk. Changed files show after a restart.
  auto file = [this](const httplib::Request& req, httplib::Response& res) {
    const std::string path = req.path == "/" ? "/index.html" : req.path;
    auto f = files.find(path);
    if (f == files.end()) {
      res.status = 404;
      res.set_content("not found\n", "text/plain");
      return;
    }
    res.set_content(f->second.bytes, f->second.type.c_str());
  };
  // Handlers are tried in the order they were registered. This one must follow the API routes, or
  // it would hide them, and precede the file route, so that an unknown API path gets a JSON error.
  s.Get(R"(/api/.*)", [](const httplib::Request&, httplib::Response& res) {
    answer(res, 404, Json{{"error", "no such API path"}});
  });
  s.Get(R"(/.*)", file);
}

void WebServer::Impl::stream(const httplib::Request& req, httplib::Response& res) {
  const std::string rate = req.has_param("registers") ? req.get_param_value("registers") : "0";
  const std::optional<uint64_t> hz = number(rate);
  if (!hz || !validRegisterRate(static_cast<int>(*hz)))
    return answer(res, 400, Json{{"error", "registers is 0, 1 or 10 (Hz)"}});
  // A stream may be opened without a target; only a name that was given is checked.
  const std::string target = req.has_param("target") ? req.get_param_value("target") : "";
  if (!target.empty() && !view.target(target))
    return answer(res, 404, Json{{"error", "no such target"}});
  // Counting first and testing the result keeps two requests that arrive together from both taking
  // the last place. A ninth stream raises the count to 9, puts it back to 8 and gets a 503.
  if (++streams > kMaxStreams) {
    --streams;
    return answer(res, 503, Json{{"error", "too many open pages"}});
  }
  // The provider is stored in a std::function, which must be copyable, hence the shared pointer.
  // It keeps the stream alive until the response is done.
  auto live = std::make_shared<LiveStream>(view, target, static_cast<int>(*hz));
  // Asks a reverse proxy that honours this header to pass events on at once instead of collecting
  // them.
  res.set_header("X-Accel-Buffering", "no");
  // The library calls the provider again and again, and false ends the stream. The stop flag is
  // tested on both sides of next(), since it may be set while that call runs. The last callback
  // gives the place back however the stream ended; without it the limit would fill up for good.
  res.set_chunked_content_provider(
      "text/event-stream",
      [this, live](size_t, httplib::DataSink& sink) {
        if (stopping.load()) return false;
        const std::string events = live->next();
        if (events.empty() || stopping.load()) return false;
        return sink.write(events.data(), events.size());
      },
      [this](bool) { --streams; });
}

WebServer::WebServer(WebConfig config, HostedSessions& sessions, Activity& activity,
                     const BitfilePaths& bitfiles, const Log& log)
    : impl_(std::make_unique<Impl>(std::move(config), sessions, activity, bitfiles, log)) {}

WebServer::~WebServer() {
  stop();
}

// Returns the address to open, or nothing with the reason in problem. The text must be empty on
// entry, because any content after the files are read counts as a failure.
std::optional<std::string> WebServer::start(std::string* problem) {
  Impl& i = *impl_;
  i.files = readFiles(i.config.files, problem);
  if (!problem->empty()) return std::nullopt;
  const bool tls = !i.config.tlsCert.empty();
  if (tls) {
    auto secure =
        std::make_unique<httplib::SSLServer>(i.config.tlsCert.c_str(), i.config.tlsKey.c_str());
    if (!secure->is_valid()) {
      *problem = "the web view cannot use the TLS certificate or key";
      return std::nullopt;
    }
    i.server = std::move(secure);
  } else {
    i.server = std::make_unique<httplib::Server>();
  }
  // The server takes ownership of the pool made here.
  i.server->new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
  i.routes();

  const std::string& listen = i.config.listen;
  // The last colon separates the port, so "[::1]:8080" splits into "[::1]" and "8080". The
  // brackets are then dropped, as binding takes the bare address.
  const size_t colon = listen.rfind(':');
  std::string host = listen.substr(0, colon);
  if (host.size() > 1 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  const std::optional<uint64_t> wanted = number(listen.substr(colon + 1));
  if (!wanted || *wanted > 65535) {
    *problem = "--http takes HOST:PORT, not \"" + listen + "\"";
    return std::nullopt;
  }
  int port = static_cast<int>(*wanted);
  // Port 0 lets the system pick a free port, and the returned address carries the one it chose.
  // Either way of binding leaves port at zero or below on failure.
  if (port == 0) {
    port = i.server->bind_to_any_port(host);
  } else if (!i.server->bind_to_port(host, port)) {
    port = -1;
  }
  if (port <= 0) {
    *problem = "the web view cannot listen on " + listen;
    return std::nullopt;
  }
  // Binding has already succeeded here, so a port in use is reported to the caller and not lost in
  // the thread. The thread refers to Impl, which stop() protects by joining before it is
  // destroyed.
  i.thread = std::thread([&i] { i.server->listen_after_bind(); });
  const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return std::string(tls ? "https://" : "http://") + shown + ":" + std::to_string(port) + "/";
}

// The flag is set first so that open streams end; the listener's thread waits for its workers, and
// the join would hang on a stream that kept going. Calling this again, or after a failed start,
// does nothing harmful: server may be null and the thread not joinable.
void WebServer::stop() {
  Impl& i = *impl_;
  i.stopping = true;
  if (i.server) i.server->stop();
  if (i.thread.joinable()) i.thread.join();
}

}  // namespace kavrel_server
