// kavrel-web-view-bench: what an open web view costs a program that uses the target.
//
// Starts a kavrel-server with its web view on a Unix socket, opens a target whose
// image has 100 U32 registers, and measures a remote ReadU32 in interleaved
// rounds: with no page open, and with a page's stream open asking for the
// register values at 10 Hz (the server then reads all 100 registers ten times a
// second through a session of the target). The stream is read by this program
// as the page's script reads it. Prints the medians and their ratio. Run by
// bench/run; --smoke runs one short round.
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kavrel/kavrel.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRegisters = 100;

std::string hundredRegisters() {
  std::ostringstream out;
  out << R"({"format": "kavrel-sim-bitfile", "formatVersion": 1, "image": "hundred",)"
      << R"( "signature": "B3NC4000000000100", "registers": [)";
  for (int i = 0; i < kRegisters; ++i)
    out << (i ? "," : "") << R"({"name": "R)" << i << R"(", "offset": )" << 4 * i
        << R"(, "type": "U32", "kind": "control"})";
  out << "]}\n";
  return out.str();
}

// A page's stream: open until stopped, counting the register events it gets.
class OpenPage {
 public:
  OpenPage(const std::string& web, const std::string& target, const std::string& token) {
    thread_ = std::thread([this, web, target, token] {
      httplib::Client client(web.substr(0, web.size() - 1));
      client.set_read_timeout(std::chrono::seconds(30));
      const httplib::Headers auth{{"Authorization", "Bearer " + token}};
      const auto result = client.Get(
          "/api/v1/stream?target=" + target + "&registers=10", auth,
          [this](const char* data, size_t length) {
            const std::string text(data, length);
            for (size_t at = 0; (at = text.find("event: registers", at)) != std::string::npos; ++at)
              ++registerEvents_;
            return !stop_.load();
          });
      // A stream that ended by itself, or never began, is no open page.
      if (!stop_.load()) failed_ = true;
      (void)result;
    });
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (registerEvents_.load() == 0 && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~OpenPage() {
    stop_ = true;
    thread_.join();
  }
  int registerEvents() const { return registerEvents_.load(); }
  bool live() const { return registerEvents_.load() > 0 && !failed_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> failed_{false};
  std::atomic<int> registerEvents_{0};
  std::thread thread_;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = argc > 1 && std::string(argv[1]) == "--smoke";
  const int rounds = smoke ? 1 : 15;
  const int calls = smoke ? 50 : 4000;
  char folderTemplate[] = "/tmp/kavrel-web-view-bench-XXXXXX";
  if (mkdtemp(folderTemplate) == nullptr) return 1;
  const std::string folder = folderTemplate;
  std::ofstream(folder + "/hundred.json") << hundredRegisters();

  std::vector<std::string> args{KAVREL_SERVER_BENCH_SERVER,
                                "--listen",
                                "unix:" + folder + "/server.sock",
                                "--bitfile-dir",
                                folder,
                                "--http",
                                "127.0.0.1:0",
                                "--ready-file",
                                folder + "/ready"};
  // The web view needs a token, as any loopback listener does.
  const std::string token = "web-view-bench-token";
  setenv("KAVREL_REMOTE_TOKEN", token.c_str(), 1);
  std::vector<std::string> envText{"KAVREL_SERVER_TOKEN=" + token};
  std::vector<char*> envServer{envText[0].data()};
  for (char** e = environ; *e != nullptr; ++e) envServer.push_back(*e);
  envServer.push_back(nullptr);
  std::vector<char*> argvServer;
  for (auto& a : args) argvServer.push_back(a.data());
  argvServer.push_back(nullptr);
  pid_t server = -1;
  if (posix_spawn(&server, argvServer[0], nullptr, nullptr, argvServer.data(), envServer.data()) !=
      0)
    return 1;
  const auto until = Clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(folder + "/ready") && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::string address, web;
  {
    std::ifstream ready(folder + "/ready");
    std::getline(ready, address);
    std::getline(ready, web);
  }
  int failures = 0;
  KavrelSession s = 0;
  const std::string resource = "kavrel+unix://" + address.substr(5) + "/bench0";
  if (web.empty() || KavrelDll_Open("hundred.json", nullptr, resource.c_str(), 0, &s) < 0) {
    std::fprintf(stderr, "kavrel-web-view-bench: the server or the target did not start\n");
    failures = 1;
  } else {
    auto perCall = [&] {
      uint32_t v = 0;
      bool ok = true;
      const auto start = Clock::now();
      for (int i = 0; i < calls; ++i) ok &= KavrelDll_ReadU32(s, 4 * (i % kRegisters), &v) >= 0;
      if (!ok) ++failures;
      return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls;
    };
    std::vector<double> closed, open;
    int events = 0;
    double openSeconds = 0;
    for (int round = 0; round < rounds; ++round) {
      closed.push_back(perCall());
      OpenPage page(web, "bench0", token);
      const int before = page.registerEvents();
      const auto start = Clock::now();
      open.push_back(perCall());
      openSeconds += std::chrono::duration<double>(Clock::now() - start).count();
      events += page.registerEvents() - before;
      if (!page.live()) {
        std::fprintf(stderr, "kavrel-web-view-bench: the page's stream did not stay open\n");
        ++failures;
      }
    }
    KavrelDll_Close(s, 0);
    // Each round's pair was measured back to back: the median of their ratios is
    // steadier than the ratio of the medians when the machine's load drifts.
    std::vector<double> ratios;
    for (size_t i = 0; i < open.size(); ++i) ratios.push_back(open[i] / closed[i]);
    const double ratio = median(ratios);
    std::printf("kavrel-web-view-bench: %s, medians of %d rounds of %d calls (within one run)\n",
                smoke ? "smoke run, no figure is a measurement" : "measuring", rounds, calls);
    std::printf("remote ReadU32 over the Unix socket, no page open           %8.2f us\n",
                median(closed));
    std::printf("remote ReadU32, a page open reading 100 registers at 10 Hz  %8.2f us\n",
                median(open));
    std::printf(
        "  page open / no page, median of the rounds' ratios         %8.3f x  (target "
        "<= 1.05)%s\n",
        ratio, smoke ? "" : (ratio <= 1.05 ? "" : "  MISSED"));
    std::printf("  register updates the page got while measured: %.1f per second\n",
                openSeconds > 0 ? events / openSeconds : 0.0);
  }
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  std::filesystem::remove_all(folder);
  return failures == 0 ? 0 : 1;
}
