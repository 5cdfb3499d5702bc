// kavrel-server's command line, and the rules it must meet before the server
// starts: TCP only when asked for, TLS and a token off loopback, tokens never on
// the command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "log.h"

namespace kavrel_server {

struct Options {
  std::string listen;  // "unix:PATH" or "HOST:PORT"
  std::vector<std::string> targets;
  std::vector<std::string> bitfileFolders;
  std::string tlsCert;
  std::string tlsKey;
  std::string tokenFile;
  std::string traceFolder;
  std::string readyFile;
  std::string http;  // HOST:PORT of the web view; "" for none
  bool httpAllowWrites = false;
  LogLevel logLevel = LogLevel::Warning;
  bool noTokenOnLoopback = false;

  // Filled by check():
  std::string token;
  bool unixSocket = false;
  std::string socketPath;
};

// Parses argv; exits for --help and for bad options (CLI11's messages).
Options parseOptions(int argc, char** argv);

// Reads the token and checks the rules; an error sentence when they are not met.
std::optional<std::string> check(Options& options);

// Whether a "HOST:PORT" address is on the loopback interface.
bool isLoopbackAddress(const std::string& address);

}  // namespace kavrel_server
