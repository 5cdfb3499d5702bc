/*
 * Runs child processes for tests and builds a ready-to-use server on top of them. A Server gathers
 * its bitfiles, certificate, token file, log and ready file in one temporary folder, spawns a
 * Child with matching options, and reads the listening address back from the ready file. Tests
 * then take a resource name and a client environment from it, and end it with a signal and a
 * bounded wait. Once a Child is reaped its status is stored, and later calls answer from that
 * value instead of touching the pid.
 */
#include "server_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace servertest {
namespace fs = std::filesystem;

// A file that cannot be opened reads as "", the same as an empty one, so callers test for
// emptiness and need no error path.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// argv must not be empty, and argv[0] must be a path, because posix_spawn does not search PATH.
Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const std::string& output, const std::string& input) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const size_t eq = entry.find('=');
    // Splitting at the first '=' keeps later ones in the value: "A=b=c" becomes A with "b=c".
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [k, v] : env) merged[k] = v;
  std::vector<std::string> envText;
  for (const auto& [k, v] : merged) envText.push_back(k + "=" + v);
  std::vector<char*> envp;
  // These pointers reach into envText's strings, so envText must not change before the spawn; args
  // and argp are tied in the same way.
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!input.empty()) posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  if (!output.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    // Must follow the open of descriptor 1: stderr becomes a copy of it, so both streams append to
    // one file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  const int failed = posix_spawn(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number directly, so failed is tested rather than errno.
  if (failed != 0) throw std::runtime_error("cannot start " + argv[0]);
}

Child::~Child() {
  if (running()) {
    ::kill(pid_, SIGKILL);
    wait();
  }
}

// waitpid hands over an exit status only once, so the first call that sees the end stores it. An
// exit with 3 gives 3; a death by SIGKILL gives 128 + 9 = 137.
bool Child::running() {
  if (status_ != -1) return false;
  int status = 0;
  const pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == 0) return true;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return false;
}

int Child::wait(std::chrono::milliseconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (running()) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      // Any value but -1 marks the child as reaped, so nothing signals a pid the system may have
      // given to another process. This call returns -1, a later wait() returns -2.
      status_ = -2;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

void Child::signal(int number) {
  // running() reaps a child that has already ended, in which case no signal is sent.
  if (running()) ::kill(pid_, number);
}

Certificate makeCertificate(const TempFolder& folder) {
  Certificate c{folder.file("cert.pem"), folder.file("key.pem")};
  Child openssl(
      {"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
       "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", c.key, "-out", c.cert, "-days", "1",
       "-subj", "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"},
      {}, folder.file("openssl.log"));
  if (openssl.wait() != 0)
    throw std::runtime_error("openssl failed: " + readFile(folder.file("openssl.log")));
  return c;
}

std::map<std::string, std::string> serverEnvironment() {
  // Under ThreadSanitizer the server's own calls run on threads that gRPC's
  // uninstrumented core creates and hands work between, which TSan cannot follow;
  // the checked side is the client, in the test process. (AddressSanitizer checks
  // the server as it checks everything.)
  return {{"TSAN_OPTIONS", "report_bugs=0"}};
}

Server::Server(Config config) : config_(std::move(config)) {
  fs::create_directory(bitfileFolder());
  for (const char* image : {KAVREL_SERVER_TEST_DEMO, KAVREL_SERVER_TEST_FULL})
    fs::copy_file(image, fs::path(bitfileFolder()) / fs::path(image).filename());

  std::vector<std::string> argv{
      KAVREL_SERVER_BIN,     "--bitfile-dir", bitfileFolder(), "--ready-file",
      folder_.file("ready"), "--log-level",   "debug"};
  std::map<std::string, std::string> env = serverEnvironment();
  // What the server makes for itself (a loopback server's memory socket) stays
  // in the test's folder.
  env["TMPDIR"] = folder_.path();
  if (config_.transport == Transport::Unix) {
    argv.insert(argv.end(), {"--listen", "unix:" + folder_.file("server.sock")});
  } else {
    certificate_ = makeCertificate(folder_);
    // Port 0 lets the system pick a free port, so the address to use is known only from the ready
    // file.
    argv.insert(argv.end(), {"--listen", "127.0.0.1:0", "--tls-cert", certificate_.cert,
                             "--tls-key", certificate_.key});
  }
  if (!config_.token.empty()) {
    writeFile(folder_.file("token"), config_.token + "\n");
    argv.insert(argv.end(), {"--token-file", folder_.file("token")});
  } else if (config_.transport == Transport::TlsTcp) {
    // Without a token the server refuses even a loopback port unless this option is given.
    argv.push_back("--no-token-on-loopback");
  }
  argv.insert(argv.end(), config_.extraArgs.begin(), config_.extraArgs.end());
  child_ = std::make_unique<Child>(argv, env, folder_.file("server.log"));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // If this loop throws, ~Server does not run, but child_ is already built and its destructor
  // kills the process.
  while (!fs::exists(folder_.file("ready"))) {
    if (!child_->running() || std::chrono::steady_clock::now() > until)
      throw std::runtime_error("the server did not start: " + log());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The gRPC address, and the web view's on a second line when it has one.
  std::istringstream ready(readFile(folder_.file("ready")));
  std::getline(ready, address_);
  // Without a second line webAddress_ stays empty.
  std::getline(ready, webAddress_);
}

Server::~Server() {
  if (child_ && child_->running()) stop();
}

std::string Server::resource(const std::string& target) const {
  if (config_.transport == Transport::Unix)
    return "kavrel+unix://" + address_.substr(5) + "/" + target;
  return "kavrel://" + address_ + "/" + target;
}

std::map<std::string, std::string> Server::clientEnvironment() const {
  std::map<std::string, std::string> env;
  if (config_.transport == Transport::TlsTcp) env["KAVREL_REMOTE_CA_FILE"] = certificate_.cert;
  if (!config_.token.empty()) env["KAVREL_REMOTE_TOKEN"] = config_.token;
  env["KAVREL_REMOTE_SHARED_MEMORY"] = config_.clientSharedMemory ? "1" : "0";
  return env;
}

void Server::useFromThisProcess() const {
  // What an earlier server of the same test process set goes first: its CA file
  // is gone with its folder.
  for (const char* name : {"KAVREL_REMOTE_CA_FILE", "KAVREL_REMOTE_TOKEN",
                           "KAVREL_REMOTE_TOKEN_FILE", "KAVREL_REMOTE_SHARED_MEMORY"})
    unsetenv(name);
  for (const auto& [k, v] : clientEnvironment()) setenv(k.c_str(), v.c_str(), 1);
}

std::string Server::log() const {
  return readFile(folder_.file("server.log"));
}

// For a server that has already ended no signal is sent and the stored status comes back, for
// example 137 after kill().
int Server::stop() {
  child_->signal(SIGTERM);
  return child_->wait(std::chrono::seconds(15));
}

void Server::kill() {
  child_->signal(SIGKILL);
  child_->wait();
}

}  // namespace servertest
