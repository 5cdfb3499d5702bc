// The web view's JSON API against a running server whose target two client
// processes use in known ways, and the refusals that keep it safe.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "kavrel/kavrel.h"
#include "server_fixture.h"

using namespace servertest;
using Json = nlohmann::json;

namespace {

// webServer starts its servers with this token, and WebClient::get sends it unless a test passes
// another.
constexpr char kToken[] = "web-view-token";

// A client process of the test client program, ready once it made its file.
struct ClientProcess {
  // Declared before child, so it is destroyed after it: the child's ready file and output live in
  // this folder.
  TempFolder folder;
  std::unique_ptr<Child> child;
  // Returns only once the child has made its ready file, so a test may count on what the mode does
  // before that point. If the child ends first or 20 s pass, it throws with the child's output in
  // the message, which fails the test.
  ClientProcess(const Server& server, const std::string& mode) {
    child = std::make_unique<Child>(
        std::vector<std::string>{KAVREL_SERVER_TEST_CLIENT, mode, server.resource("sim0"), kDemo,
                                 folder.file("ready")},
        server.clientEnvironment(), folder.file("out"));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(folder.file("ready"))) {
      // Asking whether the child still runs makes an early exit show at once instead of after the
      // full 20 s.
      if (!child->running() || std::chrono::steady_clock::now() > until)
        throw std::runtime_error(mode + " did not get ready: " + readFile(folder.file("out")));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Asks the child to end and then waits until it has. The tests declare their clients after the
  // server, so the clients are gone before the server is destroyed.
  ~ClientProcess() {
    child->signal(SIGTERM);
    child->wait();
  }
};

// One HTTP answer. When the server sent something other than JSON, body is a discarded value, and
// only status and headers are of use.
struct Answer {
  int status = 0;
  Json body;
  httplib::Headers headers;
};

class WebClient {
 public:
  // httplib takes scheme, host and port with no path behind them, so the last character of the
  // address is cut off; the paths given to send bring their own leading slash.
  explicit WebClient(const std::string& address) : client_(address.substr(0, address.size() - 1)) {
    // A server that accepts a request but stays silent ends the call after 10 s, which send turns
    // into its "no answer" exception.
    client_.set_read_timeout(std::chrono::seconds(10));
  }
  // Sends the headers exactly as given, with no token added, so refusal tests can leave it out.
  // Any method other than "GET" goes out as a POST, and body is used for a POST only.
  Answer send(const std::string& method, const std::string& path, httplib::Headers headers = {},
              const std::string& body = "") {
    httplib::Result r = method == "GET" ? client_.Get(path, headers)
                                        : client_.Post(path, headers, body, "application/json");
    // An empty result means the exchange itself failed. A 4xx status is an answer like any other
    // and is returned, since many tests expect one.
    if (!r) throw std::runtime_error(method + " " + path + ": no answer");
    // The false turns off the parser's exceptions: the page and the script are not JSON, and
    // reading their headers must still work.
    return {r->status, Json::parse(r->body, nullptr, false), r->headers};
  }
  Answer get(const std::string& path, const std::string& token = kToken) {
    return send("GET", path, {{"Authorization", std::string("Bearer ") + token}});
  }

 private:
  httplib::Client client_;
};

// A header that is absent gives an empty string, which is how a test can check that the server did
// not send one.
std::string header(const Answer& a, const std::string& name) {
  auto it = a.headers.find(name);
  return it == a.headers.end() ? "" : it->second;
}

// Asks until check(answer) holds or a few seconds pass; the last answer.
template <typename Check>
Answer eventually(WebClient& web, const std::string& path, Check&& check) {
  // The first request is made before the deadline is looked at, so there is always an answer to
  // return. It is returned even when check never held; callers therefore assert on the result
  // again.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  Answer a = web.get(path);
  while (!check(a) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    a = web.get(path);
  }
  return a;
}

// Port 0 lets the system pick a free port, so several servers can run side by side; webAddress()
// tells which one it was. Extra arguments follow the --http pair.
Server webServer(std::vector<std::string> extra = {}) {
  extra.insert(extra.begin(), {"--http", "127.0.0.1:0"});
  return Server(Server::Config{Transport::Unix, kToken, extra});
}

TEST(WebView, ApiShowsTheTargetItsHoldersAndWhatTheyDid) {
  Server server = webServer();
  ASSERT_FALSE(server.webAddress().empty()) << server.log();
  // One client wrote Gain 1234 and three elements into HostToTarget and holds its
  // session; the other waits on an interrupt for ever.
  ClientProcess writer(server, "write-and-hold");
  ClientProcess waiter(server, "block-irq");
  WebClient web(server.webAddress());

  // Both clients are ready by now, but the view may lag behind them, so the two sessions are
  // waited for rather than read once.
  const Answer targets = eventually(web, "/api/v1/targets", [](const Answer& a) {
    return a.body["targets"].size() == 1 && a.body["targets"][0]["sessions"] == 2;
  });
  ASSERT_EQ(200, targets.status);
  const Json& t = targets.body["targets"][0];
  EXPECT_EQ("sim0", t["name"]);
  EXPECT_EQ("kavrel-demo", t["image"]);
  EXPECT_EQ("demo.json", t["bitfile"]) << "the server's folders stay its own";
  EXPECT_EQ("running", t["state"]);
  EXPECT_EQ("sim", t["provider"]);
  EXPECT_EQ("wall", t["clock"]);
  std::set<std::string> pids;
  // A set makes the comparison independent of the order in which the holders are listed.
  for (const Json& h : t["holders"]) pids.insert(h["pid"].get<std::string>());
  EXPECT_EQ((std::set<std::string>{std::to_string(writer.child->pid()),
                                   std::to_string(waiter.child->pid())}),
            pids);

  // The waiter's wait shows as a call in progress that has waited a while.
  const Answer waiting = eventually(web, "/api/v1/targets/sim0/live", [&](const Answer& a) {
    // The pid picks out the waiter, as the writer is a holder too. waitingMs is read last, once
    // the call is known to be in progress, because get throws on a value that is not a number.
    for (const Json& h : a.body["holders"])
      if (h["pid"] == std::to_string(waiter.child->pid()) && h["callInProgress"] == "wait irqs" &&
          h["waitingMs"].get<int64_t>() >= 100)
        return true;
    return false;
  });
  // Stays false if the waiter is missing from the list, so the loop below cannot pass by skipping
  // every holder.
  bool sawWait = false;
  for (const Json& h : waiting.body["holders"]) {
    if (h["pid"] != std::to_string(waiter.child->pid())) continue;
    sawWait = h["callInProgress"] == "wait irqs";
    EXPECT_GE(h["waitingMs"].get<int64_t>(), 100);
    // The wait has not returned, so the last call is still the one before it.
    EXPECT_EQ("reserve irq", h["lastCall"]);
  }
  EXPECT_TRUE(sawWait) << waiting.body.dump();
  const Json& fifos = waiting.body["fifos"];
  ASSERT_EQ(2u, fifos.size());
  EXPECT_EQ("HostToTarget", fifos[0]["name"]);
  // The writer put three elements in and nothing has taken them out, so the count moved and the
  // fill agree.
  EXPECT_EQ(3, fifos[0]["elementsMoved"]);
  EXPECT_EQ(3, fifos[0]["fill"]);
  EXPECT_EQ(8192, fifos[0]["depth"]);
  // The starting point for the interrupt fired further down, which must bring this to 1.
  EXPECT_EQ(0, waiting.body["interrupts"][0]["count"]);

  const Answer registers = web.get("/api/v1/targets/sim0/registers");
  EXPECT_EQ(1234, registers.body["registers"]["Gain"]);
  EXPECT_EQ(258, registers.body["registers"]["FirmwareVersion"]);
  EXPECT_EQ(Json::array({0, 0, 0, 0}), registers.body["registers"]["Taps"]);
  EXPECT_EQ(false, registers.body["registers"]["Fire"]);

  // A third client fires the interrupt: the waiter's wait ends, and it counts.
  server.useFromThisProcess();
  KavrelSession s = 0;
  ASSERT_EQ(0, KavrelDll_Open(kDemo, nullptr, server.resource("sim0").c_str(), 0, &s));
  EXPECT_EQ(0, KavrelDll_WriteBool(s, 24 /* Fire */, 1));
  const Answer fired = eventually(web, "/api/v1/targets/sim0/live", [](const Answer& a) {
    return a.body["interrupts"][0]["count"] == 1;
  });
  EXPECT_EQ(1, fired.body["interrupts"][0]["count"]) << fired.body.dump();
  EXPECT_EQ("Done", fired.body["interrupts"][0]["name"]);
  // A failure goes into the target's log with its sentence.
  uint32_t ignored = 0;
  // Failures are negative codes. This read of offset 4000 is meant to fail, and it is the one
  // failure the log is checked for below.
  EXPECT_GT(0, KavrelDll_ReadU32(s, 4000, &ignored));
  // Zero or a positive code will do here; only a negative one is a failure.
  EXPECT_LE(0, KavrelDll_Download(s));
  EXPECT_EQ(0, KavrelDll_Close(s, 0));

  const Answer events = eventually(web, "/api/v1/targets/sim0/events", [](const Answer& a) {
    for (const Json& e : a.body["events"])
      if (e["kind"] == "close") return true;
    return false;
  });
  std::map<std::string, int> kinds;
  // The text must go on with a k after the colon, as the names of the kStatus codes do, so a bare
  // number would not pass.
  bool failureSaysWhy = false;
  for (const Json& e : events.body["events"]) {
    ++kinds[e["kind"].get<std::string>()];
    if (e["kind"] == "failure")
      failureSaysWhy =
          e["text"].get<std::string>().find("read register failed: k") != std::string::npos;
  }
  // The writer, the waiter and this process each made one session and opened the target once.
  EXPECT_EQ(3, kinds["session"]);
  EXPECT_EQ(3, kinds["open"]);
  // At least one and not exactly one: this process closed its session, and the waiter may have
  // closed its own by now.
  EXPECT_GE(kinds["close"], 1);
  EXPECT_EQ(1, kinds["download"]);
  EXPECT_EQ(1, kinds["failure"]);
  EXPECT_TRUE(failureSaysWhy) << events.body.dump();
  // Only what came after a sequence number. Events go on arriving (the waiter's
  // session may end at any moment), so the check is of what a later read holds,
  // not that nothing came since.
  const Json& seen = events.body["events"];
  // seen[1] is used below, so two events are needed.
  ASSERT_GE(seen.size(), 2u);
  const uint64_t first = seen.front()["sequence"];
  const uint64_t last = seen.back()["sequence"];
  const Json later =
      web.get("/api/v1/targets/sim0/events?after=" + std::to_string(first)).body["events"];
  ASSERT_FALSE(later.empty());
  // The number given is itself left out: asking for what came after the first event starts at the
  // second.
  EXPECT_EQ(seen[1]["sequence"], later.front()["sequence"]);
  for (const Json& e : later) EXPECT_GT(e["sequence"].get<uint64_t>(), first);

  // The log keeps the latest events only: a client failing in a loop grows nothing.
  ASSERT_EQ(0, KavrelDll_Open(kDemo, nullptr, server.resource("sim0").c_str(), 0, &s));
  // 250 failures are more than the 200 events kept, so everything logged before this loop has to
  // drop out.
  for (int i = 0; i < 250; ++i) KavrelDll_ReadU32(s, 4000, &ignored);
  EXPECT_EQ(0, KavrelDll_Close(s, 0));
  const Answer kept = eventually(web, "/api/v1/targets/sim0/events", [](const Answer& a) {
    return a.body["events"].back()["kind"] == "close";
  });
  ASSERT_EQ(200u, kept.body["events"].size());
  // 200 events numbered without a gap span 199: if the oldest were 300, the newest would be 499.
  EXPECT_EQ(kept.body["events"][0]["sequence"].get<uint64_t>() + 199,
            kept.body["events"].back()["sequence"].get<uint64_t>());
  // Even the oldest event kept is newer than the last one seen before the loop, so it was the old
  // entries that were dropped.
  EXPECT_GT(kept.body["events"][0]["sequence"].get<uint64_t>(), last);

  EXPECT_EQ(404, web.get("/api/v1/targets/nosuch").status);
  EXPECT_EQ(404, web.get("/api/v1/targets/nosuch/live").status);
  EXPECT_EQ(404, web.get("/api/v1/nothing").status);
  // A target or path that does not exist gives 404, while a number that cannot be read gives 400.
  EXPECT_EQ(400, web.get("/api/v1/targets/sim0/events?after=x").status);
}

TEST(WebView, TheStreamPushesStateAndRegistersAtTheChosenRate) {
  Server server = webServer();
  ClientProcess writer(server, "write-and-hold");
  httplib::Client client(server.webAddress().substr(0, server.webAddress().size() - 1));
  client.set_read_timeout(std::chrono::seconds(10));
  std::map<std::string, int> events;
  // Holds what has arrived but is not yet a whole event: a chunk may end in the middle of one or
  // carry several.
  std::string buffer;
  const auto start = std::chrono::steady_clock::now();
  httplib::Headers auth{{"Authorization", std::string("Bearer ") + kToken}};
  // About 1.6 s of a stream with registers at 10 Hz.
  client.Get("/api/v1/stream?target=sim0&registers=10", auth, [&](const char* data, size_t length) {
    buffer.append(data, length);
    // An empty line ends an event. Each complete one is taken off the front, and the rest waits
    // for the next chunk.
    for (size_t end; (end = buffer.find("\n\n")) != std::string::npos;) {
      const std::string block = buffer.substr(0, end);
      buffer.erase(0, end + 2);
      if (block.rfind("event: ", 0) != 0) continue;
      // 7 is the length of "event: ". For "event: state" the line ends at 12, and 12 - 7 = 5
      // characters give "state".
      const std::string name = block.substr(7, block.find('\n') - 7);
      ++events[name];
      if (name == "registers") {
        const Json j = Json::parse(block.substr(block.find("data: ") + 6));
        EXPECT_EQ(1234, j["registers"]["Gain"]);
      }
    }
    // The stream does not end by itself; returning false makes httplib drop it. This is looked at
    // only when data arrives.
    return std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1600);
  });
  // A name that never came counts as 0, because the map creates it on reading, so a missing event
  // fails here without a throw.
  EXPECT_EQ(1, events["target"]);
  EXPECT_GE(events["state"], 3);
  EXPECT_LE(events["state"], 5);
  EXPECT_GE(events["targets"], 3);
  // 1.6 s at 10 Hz makes about 16; the bounds leave room for a slow or uneven machine.
  EXPECT_GE(events["registers"], 10);
  EXPECT_LE(events["registers"], 20);
  EXPECT_EQ(1, events["events"]);

  // Without registers asked for, none come.
  events.clear();
  const auto again = std::chrono::steady_clock::now();
  client.Get("/api/v1/stream?target=sim0&registers=0", auth, [&](const char* data, size_t length) {
    const std::string text(data, length);
    if (text.find("event: registers") != std::string::npos) ++events["registers"];
    // The other events must keep coming for this to be reached and end the request after 0.7 s.
    return std::chrono::steady_clock::now() - again < std::chrono::milliseconds(700);
  });
  EXPECT_EQ(0, events["registers"]);
  WebClient web(server.webAddress());
  // The rate has to be one the server offers: 0 and 10 are taken above, 5 is refused.
  EXPECT_EQ(400, web.get("/api/v1/stream?target=sim0&registers=5").status);
  EXPECT_EQ(404, web.get("/api/v1/stream?target=nosuch").status);
}

TEST(WebView, EveryAnswerCarriesTheSecurityHeadersAndThePageIsServed) {
  Server server = webServer();
  WebClient web(server.webAddress());
  const httplib::Headers none;
  // A page, a script, an API call refused for want of a token and a missing file: the headers must
  // be on refusals as well as on successes.
  for (const char* path : {"/", "/app.js", "/api/v1/targets", "/nosuch.html"}) {
    const Answer a = web.send("GET", path, none);
    SCOPED_TRACE(path);
    EXPECT_EQ(
        "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
        "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'",
        header(a, "Content-Security-Policy"));
    EXPECT_EQ("nosniff", header(a, "X-Content-Type-Options"));
    EXPECT_EQ("DENY", header(a, "X-Frame-Options"));
    EXPECT_EQ("no-referrer", header(a, "Referrer-Policy"));
    EXPECT_EQ("same-origin", header(a, "Cross-Origin-Resource-Policy"));
    // Empty here means the header was not sent, so no other origin is given leave to read the
    // answers.
    EXPECT_EQ("", header(a, "Access-Control-Allow-Origin"));
  }
  const Answer page = web.send("GET", "/", none);
  EXPECT_EQ(200, page.status);
  EXPECT_EQ("text/html; charset=utf-8", header(page, "Content-Type"));
  EXPECT_EQ("text/javascript; charset=utf-8",
            header(web.send("GET", "/app.js", none), "Content-Type"));
  // Either refusal will do; what matters is that a file outside the page's folder is not served.
  const int outside = web.send("GET", "/../CMakeLists.txt", none).status;
  EXPECT_TRUE(outside == 404 || outside == 400) << outside;
  EXPECT_EQ(404, web.send("GET", "/nosuch.html", none).status);
}

// One request that must be refused. writesAllowed picks the server it goes to, and status is the
// exact code expected.
struct RefusalCase {
  const char* what;
  bool writesAllowed;
  std::string method;
  std::string path;
  httplib::Headers headers;  // besides the right token, unless they name one
  int status;
};

TEST(WebView, RefusesWhatItMustAndAllowsARightWrite) {
  Server readOnly = webServer();
  Server writable = webServer({"--http-allow-writes"});
  // Each holder writes 1234 to Gain and keeps its session, which gives the registers a known value
  // to check against later.
  ClientProcess readOnlyHolder(readOnly, "write-and-hold");
  ClientProcess writableHolder(writable, "write-and-hold");
  // Only the server that allows writes hands out a CSRF token; the read-only one answers null.
  const std::string csrf = WebClient(writable.webAddress()).get("/api/v1/session").body["csrf"];
  ASSERT_FALSE(csrf.empty());
  EXPECT_TRUE(WebClient(readOnly.webAddress()).get("/api/v1/session").body["csrf"].is_null());

  const std::string gain = "/api/v1/targets/sim0/registers/Gain";
  const std::string bearer = std::string("Bearer ") + kToken;
  const std::vector<RefusalCase> cases{
      {"no token", false, "GET", "/api/v1/targets", {{"Authorization", ""}}, 401},
      {"wrong token", false, "GET", "/api/v1/targets", {{"Authorization", "Bearer nope"}}, 401},
      {"a token not as a bearer",
       false,
       "GET",
       "/api/v1/targets",
       {{"Authorization", kToken}},
       401},
      {"another origin", false, "GET", "/api/v1/targets", {{"Origin", "http://evil.example"}}, 403},
      {"another site", false, "GET", "/api/v1/targets", {{"Sec-Fetch-Site", "cross-site"}}, 403},
      {"another port of this host",
       false,
       "GET",
       "/api/v1/targets",
       {{"Origin", "http://127.0.0.1:1"}},
       403},
      {"a rebound name", false, "GET", "/api/v1/targets", {{"Host", "attacker.example:80"}}, 421},
      {"a write to a read-only server", false, "POST", gain, {{"X-Kavrel-CSRF", csrf}}, 403},
      {"a write without the CSRF token", true, "POST", gain, {}, 403},
      {"a write with a wrong CSRF token", true, "POST", gain, {{"X-Kavrel-CSRF", "0123"}}, 403},
      {"a write without the token",
       true,
       "POST",
       gain,
       {{"Authorization", ""}, {"X-Kavrel-CSRF", csrf}},
       401},
      {"a write from another origin",
       true,
       "POST",
       gain,
       {{"Origin", "http://evil.example"}, {"X-Kavrel-CSRF", csrf}},
       403},
      {"a write to an indicator",
       true,
       "POST",
       "/api/v1/targets/sim0/registers/Ticks",
       {{"X-Kavrel-CSRF", csrf}},
       403},
      {"a write to no register",
       true,
       "POST",
       "/api/v1/targets/sim0/registers/Nope",
       {{"X-Kavrel-CSRF", csrf}},
       404},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    WebClient web((c.writesAllowed ? writable : readOnly).webAddress());
    httplib::Headers headers = c.headers;
    // The right token is added unless the case names its own, so each case differs from a good
    // request only in what it tests.
    if (!headers.count("Authorization")) headers.emplace("Authorization", bearer);
    // An empty value stands for sending no header at all. It has to go after the line above, which
    // would otherwise put the right token in.
    if (headers.find("Authorization")->second.empty()) headers.erase("Authorization");
    // 77 is a value Gain accepts, so a refused write cannot be put down to its body.
    const Answer a = web.send(c.method, c.path, headers, R"({"value": 77})");
    EXPECT_EQ(c.status, a.status) << a.body.dump();
    // A refusal is JSON with an error member; a body that did not parse fails here too.
    EXPECT_TRUE(a.body.contains("error")) << a.body.dump();
  }

  WebClient web(writable.webAddress());
  const httplib::Headers right{{"Authorization", bearer}, {"X-Kavrel-CSRF", csrf}};
  // Values outside the register's range, of the wrong kind, missing or unreadable. 4294967296 is
  // 2^32, one more than 32 unsigned bits can hold.
  for (const char* bad : {R"({"value": -1})", R"({"value": 4294967296})", R"({"value": "x"})",
                          R"({"value": 1.5})", R"({"other": 1})", "not json"})
    EXPECT_EQ(400, web.send("POST", gain, right, bad).status) << bad;
  EXPECT_EQ(1234, web.get("/api/v1/targets/sim0/registers").body["registers"]["Gain"])
      << "refused writes changed nothing";
  // The right write, in hexadecimal, and a FIFO stopped and started again.
  EXPECT_EQ(200, web.send("POST", gain, right, R"({"value": "0x4D"})").status);
  // 0x4D is 4 * 16 + 13 = 77. The refused writes carried 77 as well, which is why Gain had to be
  // seen at 1234 first.
  EXPECT_EQ(77, web.get("/api/v1/targets/sim0/registers").body["registers"]["Gain"]);
  EXPECT_EQ(200, web.send("POST", "/api/v1/targets/sim0/fifos/0/stop", right, "{}").status);
  // The change is read back through the live view, so the stop must have reached the target and
  // not just been answered.
  EXPECT_EQ(false, web.get("/api/v1/targets/sim0/live").body["fifos"][0]["started"]);
  EXPECT_EQ(200, web.send("POST", "/api/v1/targets/sim0/fifos/0/start", right, "{}").status);
  EXPECT_EQ(true, web.get("/api/v1/targets/sim0/live").body["fifos"][0]["started"]);
  // The target has two FIFOs, so number 9 names none.
  EXPECT_EQ(404, web.send("POST", "/api/v1/targets/sim0/fifos/9/start", right, "{}").status);
  // Nothing that is not a write of the API is taken.
  EXPECT_EQ(405, web.send("POST", "/index.html", right, "{}").status);
}

// Each case starts a real server with one bad set of web options and expects it to exit with a
// message instead of listening.
TEST(WebView, UnsafeWebListenersAreRefusedAtStart) {
  TempFolder folder;
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const std::vector<Case> cases{
      {{"--http", "0.0.0.0:0"}, "needs TLS and a client token"},
      {{"--http", "127.0.0.1:0"}, "needs a client token"},
      {{"--http", "8080"}, "--http takes HOST:PORT"},
      {{"--http-allow-writes"}, "--http-allow-writes needs --http"},
  };
  for (const Case& c : cases) {
    // The Unix listener is the same in each case, so what differs, and what the message must name,
    // is the web options.
    std::vector<std::string> argv{KAVREL_SERVER_BIN, "--listen", "unix:" + folder.file("s.sock")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Child server(argv, serverEnvironment(), folder.file("out"));
    // wait returns once the process has ended, so a server that went on to serve would not give
    // the 2 expected here.
    EXPECT_EQ(2, server.wait());
    EXPECT_NE(std::string::npos, readFile(folder.file("out")).find(c.says))
        << readFile(folder.file("out"));
  }
}

}  // namespace
