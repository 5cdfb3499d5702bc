// kavrel-server's web view: an HTTP(S) listener beside the gRPC service that
// serves the page's files and the JSON API behind it, with the live updates of
// a target pushed as Server-Sent Events.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "activity.h"
#include "bitfile_paths.h"
#include "hosted_sessions.h"
#include "log.h"

namespace httplib {
class Server;
}

namespace kavrel_server {

struct WebConfig {
  std::string listen;  // HOST:PORT; port 0 picks a free one
  std::string files;   // the page's folder
  std::string tlsCert;
  std::string tlsKey;
  std::string token;  // "" when the server asks for none
  bool allowWrites = false;
};

class TargetView;

class WebServer {
 public:
  WebServer(WebConfig config, HostedSessions& sessions, Activity& activity,
            const BitfilePaths& bitfiles, const Log& log);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Listens and serves on a thread of its own: the address it listens on
  // ("http://127.0.0.1:PORT/"), or nothing with *problem set.
  std::optional<std::string> start(std::string* problem);
  // Ends the event streams and stops serving.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The page's folder of an installed or built tree: share/kavrel/web beside the
// program's bin folder.
std::string defaultWebFiles();

}  // namespace kavrel_server
