// A kavrel-server process for the tests: started on a Unix socket or on a
// loopback port with TLS, in a temporary folder of its own, and stopped again.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace servertest {

using kavrel_test::TempFolder;

// A child process: spawned with extra environment, waited for with a bound.
class Child {
 public:
  // output: the file stdout and stderr go to; input: the file stdin reads.
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
        const std::string& output = "", const std::string& input = "");
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t pid() const { return pid_; }
  // The exit code, 128 + signal for a killed child, or -1 when it has not ended
  // within the bound (it is then killed).
  int wait(std::chrono::milliseconds bound = std::chrono::seconds(10));
  bool running();
  void signal(int number);

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// A certificate for 127.0.0.1 and localhost, made with openssl; it is its own
// root, so a client trusts it through KAVREL_REMOTE_CA_FILE.
struct Certificate {
  std::string cert;
  std::string key;
};
Certificate makeCertificate(const TempFolder& folder);

enum class Transport { Unix, TlsTcp };

// The environment a kavrel-server process of a test starts with.
std::map<std::string, std::string> serverEnvironment();

class Server {
 public:
  struct Config {
    Transport transport = Transport::Unix;
    std::string token;                   // written to a token file when set
    std::vector<std::string> extraArgs;  // further options
    // Whether clients take the shared-memory path where the server offers it
    // (KAVREL_REMOTE_SHARED_MEMORY in clientEnvironment()).
    bool clientSharedMemory = true;
  };
  // Starts the server (bitfiles from a folder holding copies of the test images)
  // and waits until it listens.
  explicit Server(Config config);
  ~Server();

  // The resource name of target on this server.
  std::string resource(const std::string& target) const;
  // The address clients use: "unix:PATH" or "127.0.0.1:PORT".
  const std::string& address() const { return address_; }
  // The web view's address ("http://127.0.0.1:PORT/") when started with --http, else "".
  const std::string& webAddress() const { return webAddress_; }
  // The environment a client process needs for this server (CA file and token).
  std::map<std::string, std::string> clientEnvironment() const;
  // Sets that environment in this process.
  void useFromThisProcess() const;
  const TempFolder& folder() const { return folder_; }
  std::string bitfileFolder() const { return folder_.file("bitfiles"); }
  std::string log() const;

  // SIGTERM, and the exit code.
  int stop();
  void kill();
  pid_t pid() const { return child_ ? child_->pid() : -1; }

 private:
  Config config_;
  TempFolder folder_;
  Certificate certificate_;
  std::string address_;
  std::string webAddress_;
  std::unique_ptr<Child> child_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);

// The bitfiles the server folder holds (copies of the shipped test images).
inline constexpr char kDemo[] = "demo.json";
inline constexpr char kFull[] = "full.json";

}  // namespace servertest
