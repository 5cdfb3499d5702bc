/*
 * Turns the command line into an Options value in two steps. parseOptions binds the flags to
 * fields and ends the process on bad syntax, while check fills in defaults, loads the token and
 * tests how the settings combine, reporting the first broken rule as a sentence. An empty string
 * means "not given" throughout, so check must see the fields as parseOptions left them. check also
 * edits the process environment, so it belongs before any other thread starts or a plugin loads.
 */
#include "options.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <cstring>
#include <map>

#include "addresses.h"
#include "file_text.h"

// POSIX leaves this declaration to the program. It stands outside the namespaces so that it names
// the C library's own array.
extern char** environ;

namespace kavrel_server {
namespace {

// An unknown path stays "" instead of becoming "unix:", because check tells "no default" by
// emptiness.
std::string defaultListen() {
  const std::string path = kavrel_wire::defaultSocketPath();
  return path.empty() ? "" : "unix:" + path;
}

}  // namespace

Options parseOptions(int argc, char** argv) {
  Options o;
  CLI::App app{
      "kavrel-server: hosts targets for host programs in other processes and on other "
      "machines. Clients name its targets kavrel+unix://PATH/NAME or kavrel://HOST:PORT/NAME.\n"
      "The client token is read from --token-file or the environment variable "
      "KAVREL_SERVER_TOKEN, never from the command line.",
      "kavrel-server"};
  // Each option writes straight into o during parse, so one that is absent keeps the field's
  // initial value.
  app.add_option("--listen", o.listen,
                 "where to listen: unix:PATH, or HOST:PORT for TCP (default "
                 "unix:$XDG_RUNTIME_DIR/kavrel/server.sock)");
  app.add_option("--allow-target", o.targets,
                 "a target clients may open: a name or a shell pattern such as 'sim*' "
                 "(repeatable; default any)");
  app.add_option("--bitfile-dir", o.bitfileFolders,
                 "a folder clients' bitfile paths are resolved in, and plugins load from "
                 "(repeatable; default the working folder)")
      ->check(CLI::ExistingDirectory);
  app.add_option("--tls-cert", o.tlsCert, "the server's TLS certificate chain (PEM)")
      ->check(CLI::ExistingFile);
  app.add_option("--tls-key", o.tlsKey, "the server's TLS private key (PEM)")
      ->check(CLI::ExistingFile);
  // Parsing only tests that the file exists; check reads it later and can still fail there.
  app.add_option("--token-file", o.tokenFile, "a file holding the token clients must present")
      ->check(CLI::ExistingFile);
  app.add_option("--trace-dir", o.traceFolder,
                 "the folder that clients' traces (Admin.Trace) are written to; without it "
                 "traces are refused")
      ->check(CLI::ExistingDirectory);
  app.add_flag("--no-token-on-loopback", o.noTokenOnLoopback,
               "on a loopback TCP address (and for a loopback web view), take clients without a "
               "token: every user of this machine can then open and drive the server's targets");
  app.add_option("--ready-file", o.readyFile,
                 "once listening, write the address (with the port chosen for port 0) here");
  app.add_option("--http", o.http,
                 "serve the web view and its JSON API on HOST:PORT (port 0 picks a free one); "
                 "loopback only unless --tls-cert and --tls-key are given; off by default");
  app.add_flag("--http-allow-writes", o.httpAllowWrites,
               "let the web view write control registers and start and stop FIFOs");
  std::map<std::string, LogLevel> levels{{"error", LogLevel::Error},
                                         {"warning", LogLevel::Warning},
                                         {"info", LogLevel::Info},
                                         {"debug", LogLevel::Debug}};
  app.add_option("--log-level", o.logLevel, "error, warning (default), info or debug")
      ->transform(CLI::CheckedTransformer(levels, CLI::ignore_case));
  try {
    // ExtrasError derives from ParseError, so its handler has to come first or the general one
    // would print the left-over words.
    app.parse(argc, argv);
  } catch (const CLI::ExtrasError& e) {
    // Left-over words are not repeated: a token typed on the command line by
    // mistake must not end up in a log.
    std::fprintf(stderr,
                 "kavrel-server: unexpected arguments (not shown); a token is read only from "
                 "--token-file or KAVREL_SERVER_TOKEN; see --help\n");
    std::exit(2);
  } catch (const CLI::ParseError& e) {
    // --help arrives here too, as an exception: app.exit prints the help or the error and returns
    // the matching exit code.
    std::exit(app.exit(e));
  }
  return o;
}

// Brackets keep an IPv6 host's colons apart from the port's: "[::1]:443" has its ']' at index 4,
// so 3 characters from index 1 give "::1". Without a closing bracket the host is empty. Otherwise
// the last colon ends the host, and an address with no colon is taken whole.
bool isLoopbackAddress(const std::string& address) {
  std::string host;
  if (!address.empty() && address[0] == '[') {
    host = address.substr(1, address.find(']') == std::string::npos ? 0 : address.find(']') - 1);
  } else {
    host = address.substr(0, address.rfind(':'));
  }
  return kavrel_wire::isLoopbackHost(host);
}

std::optional<std::string> check(Options& o) {
  if (o.listen.empty()) o.listen = defaultListen();
  if (o.listen.empty())
    return std::string("XDG_RUNTIME_DIR is not set; give --listen unix:PATH or HOST:PORT");
  // rfind with position 0 can match only at the start, so this is a prefix test.
  o.unixSocket = o.listen.rfind("unix:", 0) == 0;
  if (o.unixSocket) {
    // Skips the 5 characters of "unix:", so "unix:/run/k.sock" gives "/run/k.sock".
    o.socketPath = o.listen.substr(5);
    if (o.socketPath.empty() || o.socketPath[0] != '/')
      return std::string("a Unix socket needs an absolute path: unix:/PATH");
  } else if (o.listen.find(':') == std::string::npos) {
    return std::string("--listen takes unix:PATH or HOST:PORT, not \"" + o.listen + "\"");
  }
  // Unequal emptiness means exactly one of the two was given. Past this point, testing tlsCert
  // alone tells whether TLS is configured.
  if (o.tlsCert.empty() != o.tlsKey.empty())
    return std::string("TLS needs both --tls-cert and --tls-key");

  // The file wins over the environment variable, which is not a fallback when the file is
  // unreadable or empty.
  if (!o.tokenFile.empty()) {
    if (!kavrel_wire::readFileText(o.tokenFile, &o.token))
      return std::string("cannot read the token file");
    o.token = kavrel_wire::withoutTrailingSpace(o.token);
  } else if (char* env = std::getenv("KAVREL_SERVER_TOKEN")) {
    // Copies the text, which must happen before the loop below zeroes the bytes env points to.
    o.token = env;
  }
  // Nothing the server loads (plugins) needs to see it, and nobody reading the
  // process's first environment (/proc/PID/environ) may: the entry is taken out
  // of the environment and its bytes are overwritten where they lie.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // The 20 characters include the '=', so a longer name that merely starts the same does not
    // match.
    if (std::strncmp(*entry, "KAVREL_SERVER_TOKEN=", 20) != 0) continue;
    // Kept because unsetenv moves the later entries down: *entry would then be the next variable,
    // or null.
    char* text = *entry;
    unsetenv("KAVREL_SERVER_TOKEN");
    std::memset(text, 0, std::strlen(text));
    // The array has just changed under the loop, so the walk ends here.
    break;
  }
  // Tested after the environment is cleared, so the variable is gone even when this fails.
  if (!o.tokenFile.empty() && o.token.empty()) return std::string("the token file is empty");

  if (!o.unixSocket && isLoopbackAddress(o.listen) && o.token.empty() && !o.noTokenOnLoopback)
    return std::string("listening on " + o.listen +
                       " needs a client token, since every user of this machine can reach a "
                       "loopback port: give --token-file or set KAVREL_SERVER_TOKEN, or "
                       "--no-token-on-loopback to let them all in");
  // noTokenOnLoopback is not consulted here: off loopback it waives nothing.
  if (!o.unixSocket && !isLoopbackAddress(o.listen)) {
    if (o.tlsCert.empty())
      return std::string("listening on " + o.listen +
                         ", off loopback, needs TLS: give --tls-cert and --tls-key");
    if (o.token.empty())
      return std::string("listening on " + o.listen +
                         ", off loopback, needs a client token: give --token-file or set "
                         "KAVREL_SERVER_TOKEN");
  }
  if (!o.http.empty()) {
    if (o.http.rfind(':') == std::string::npos || o.http.rfind("unix:", 0) == 0)
      return std::string("--http takes HOST:PORT, not \"" + o.http + "\"");
    // The web view has its own address, so the listen rules do not cover it: a Unix socket needs
    // no token above, yet a loopback web view beside it does.
    if (isLoopbackAddress(o.http) && o.token.empty() && !o.noTokenOnLoopback)
      return std::string("the web view on " + o.http +
                         " needs a client token, since every user of this machine can reach a "
                         "loopback port: give --token-file or set KAVREL_SERVER_TOKEN, or "
                         "--no-token-on-loopback to let them all in");
    if (!isLoopbackAddress(o.http) && (o.tlsCert.empty() || o.token.empty()))
      return std::string("the web view on " + o.http +
                         ", off loopback, needs TLS and a client token: give --tls-cert, "
                         "--tls-key and --token-file (or KAVREL_SERVER_TOKEN)");
  } else if (o.httpAllowWrites) {
    return std::string("--http-allow-writes needs --http");
  }
  // Without --bitfile-dir the list gets one entry, the folder the process is in now; a later chdir
  // does not alter it.
  if (o.bitfileFolders.empty()) {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return std::string("cannot read the working folder");
    o.bitfileFolders.push_back(cwd);
  }
  return std::nullopt;
}

}  // namespace kavrel_server
