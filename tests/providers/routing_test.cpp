// Which provider serves a resource name, as the targets configuration declares
// it, and what the router says when a configuration cannot be used.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "kavrel/kavrel.h"
#include "kavrel_providers/kavrel_providers.h"
#include "kavrel_sim/sim_status_codes.h"
#include "providers_test_support.h"
#include "support/environment.h"
#include "support/status_assertions.h"

namespace {

using namespace kavrel_test;

// Checks which provider a resource name is routed to, how a broken route is reported, and how the
// routing table is listed. The tests put a configuration in force for a scope, ask the router
// through its C functions, and compare plain strings. Answer carries the result of one such
// question, copied out of the C interface. Apart from the opens that must fail on a broken route,
// no session is opened, so the table is tested without a driver, a recording or a server.
struct Answer {
  int32_t code = 0;
  std::string provider;
  std::string sentence;
};

// Asks the router about one name and gathers code, provider and sentence together, so that a
// caller can check a failure as easily as a success.
Answer providerOf(const std::string& resource) {
  const char* provider = nullptr;
  Answer a;
  a.code = kavrelproviders_providerOf(resource.c_str(), &provider);
  // The pointer stays null if the call sets no provider; building a string from null is undefined,
  // so the member is then left empty.
  if (provider != nullptr) a.provider = provider;
  a.sentence = kavrelproviders_lastErrorText();
  return a;
}

// Covers an exact name, a prefix ending in * and a full remote address. The folder and the file
// serve only as text here, because no test opens a name under these routes.
constexpr char kRoutes[] = R"({"providers": [
  {"provider": "driver", "names": ["board0", "rack-*"], "folder": "/opt/acme/kavrel"},
  {"provider": "replay", "names": ["bench0"], "file": "/var/lib/bench0.kvrec"},
  {"provider": "sim", "names": ["kavrel://lab:7000/sim0"]}]})";

TEST(RoutingTable, EachNameGoesToTheProviderOfItsFirstRouteElseToTheDefault) {
  struct Case {
    const char* config;  // nullptr: no configuration
    bool replay;         // KAVREL_REPLAY names a recording
    const char* resource;
    const char* provider;
  };
  // The rows come in near pairs that mark the edges of matching: rack-12 fits "rack-*" while rack
  // lacks the hyphen and goes to the default, and board01 shows that "board0" is not taken as a
  // prefix. In the same way, sim0 on lab:7000 is claimed by a route while sim1 on the same server
  // stays remote.
  const std::vector<Case> cases = {
      // Without a configuration, today's defaults.
      {nullptr, false, "sim0", "sim"},
      {nullptr, false, "server:sim0", "sim"},
      {nullptr, false, "kavrel://127.0.0.1:7000/sim0", "remote"},
      {nullptr, false, "kavrel+unix:///run/kavrel.sock/sim0", "remote"},
      {nullptr, false, "kavrel+unx:///sim0", "sim"},  // a near miss is told by the sim provider
      // Declared routes, exact names and prefixes, in the server's form too.
      {kRoutes, false, "board0", "driver"},
      {kRoutes, false, "server:board0", "driver"},
      {kRoutes, false, "rack-12", "driver"},
      {kRoutes, false, "rack", "sim"},
      {kRoutes, false, "board01", "sim"},
      {kRoutes, false, "bench0", "replay"},
      // A route may claim a remote name for another provider; the rest stay remote.
      {kRoutes, false, "kavrel://lab:7000/sim0", "sim"},
      {kRoutes, false, "kavrel://lab:7000/sim1", "remote"},
      // A recording served back serves every open, as it always has.
      {kRoutes, true, "board0", "replay"},
      {nullptr, true, "kavrel://127.0.0.1:7000/sim0", "replay"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.resource) + (c.config ? " under routes" : "") +
                 (c.replay ? " with a replay" : ""));
    // Passing the char pointer picks the constructor that accepts null and then sets no
    // configuration; turning it into a std::string first would break the rows without one.
    const Configured config(c.config);
    // Set or cleared for each row, since the variable would otherwise carry over from a replay row
    // or from the caller's environment.
    if (c.replay)
      setEnv("KAVREL_REPLAY", "/nowhere/served.kvrec");
    else
      unsetEnv("KAVREL_REPLAY");
    const Answer a = providerOf(c.resource);
    EXPECT_STATUS(kStatusSuccess, a.code);
    EXPECT_EQ(c.provider, a.provider);
  }
  unsetEnv("KAVREL_REPLAY");
}

TEST(RoutingTable, ARouteThatCannotBeUsedFailsEveryOpenWithASentenceNamingIt) {
  struct Case {
    const char* route;
    const char* says;
  };
  // Each row has one fault, and its text is a fragment to be found in the sentence, so some
  // fragments end before the sentence does.
  const std::vector<Case> cases = {
      {R"({"provider": "drvier", "names": ["b0"], "folder": "/opt/x"})",
       R"(providers[0].provider: "drvier" is not a provider (providers: sim, remote, driver, replay))"},
      {R"({"names": ["b0"]})", R"(providers[0]: missing member "provider")"},
      {R"({"provider": "sim"})", R"(providers[0]: missing member "names")"},
      {R"({"provider": "sim", "names": []})",
       "providers[0].names: must be an array of at least one resource name"},
      {R"({"provider": "sim", "names": ["a\nb"]})", "providers[0].names[0]: must be a resource"},
      {R"({"provider": "driver", "names": ["b0"]})", R"(providers[0]: a driver needs "folder")"},
      {R"({"provider": "driver", "names": ["b0"], "folder": "opt/x"})",
       "providers[0].folder: must be an absolute folder path"},
      {R"({"provider": "sim", "names": ["b0"], "folder": "/opt/x"})",
       "providers[0].folder: only a driver has a folder"},
      {R"({"provider": "driver", "names": ["b0"], "folder": "/opt/x", "sha256": {"a/b.so": ")"
       R"(0000000000000000000000000000000000000000000000000000000000000000"}})",
       "providers[0].sha256.a/b.so: must be a library file of the folder"},
      {R"({"provider": "driver", "names": ["b0"], "folder": "/opt/x", "sha256": {"l.so": "AB"}})",
       "providers[0].sha256.l.so: must be a library file of the folder with 64 lowercase"},
      {R"({"provider": "replay", "names": ["b0"]})", R"(providers[0]: a replay needs "file")"},
      {R"({"provider": "remote", "names": ["b0"], "file": "/r.kvrec"})",
       "providers[0].file: only a replay has a file"},
      {R"({"provider": "sim", "names": ["b0"], "folders": "/opt/x"})",
       R"(providers[0]: unknown member "folders")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route);
    // The route is the only element of the array, which is why each expected text speaks of
    // providers[0].
    const Configured config(std::string(R"({"providers": [)") + c.route + "]}");
    const Answer a = providerOf("b0");
    EXPECT_STATUS(kSimStatusTargetsConfigInvalid, a.code);
    EXPECT_EQ("", a.provider);
    // The sentence must name the configuration file first and then the member, as in
    // "<path>/targets.json: providers[0]: missing member ...".
    EXPECT_NE(std::string::npos, a.sentence.find(config.path() + ": " + c.says)) << a.sentence;
    // An open fails the same way, before any provider is asked.
    KavrelSession s = 0;
    // Repeats the check through the public open call, which must return the same code, leave the
    // session at 0 and give the same reason.
    EXPECT_STATUS(kSimStatusTargetsConfigInvalid,
                  KavrelDll_Open(KAVREL_TEST_DEMO, nullptr, "b0", 0, &s));
    EXPECT_EQ(0u, s);
    EXPECT_NE(std::string::npos, std::string(kavrelproviders_lastErrorText()).find(c.says));
  }
  // Nothing failed here needed the simulated target.
  EXPECT_FALSE(libraryLoaded("libkavrel_sim.so"));
}

TEST(RoutingTable, TheRoutesAreListedInTheOrderTheyAreTriedWithTheDefaultsLast) {
  const Configured config(kRoutes);
  std::vector<std::string> rows;
  // The callback is a plain C function pointer, so the lambda captures nothing and reaches the
  // vector through the context argument.
  ASSERT_STATUS(kStatusSuccess, kavrelproviders_listRoutes(
                                    [](const char* provider, const char* names, const char* source,
                                       int32_t declared, void* context) {
                                      // Joins the four values into one string during the callback,
                                      // so nothing depends on how long the router keeps its
                                      // pointers.
                                      static_cast<std::vector<std::string>*>(context)->push_back(
                                          std::string(provider) + " | " + names + " | " + source +
                                          " | " + (declared ? "declared" : "default"));
                                    },
                                    &rows));
  // Comparing whole vectors checks the order and the number of rows as well as their text. A route
  // without a folder or file has an empty source, hence the two spaces between its bars. The
  // catch-all * comes last, since it would otherwise take the remote names too.
  EXPECT_EQ((std::vector<std::string>{
                "driver | board0, rack-* | /opt/acme/kavrel | declared",
                "replay | bench0 | /var/lib/bench0.kvrec | declared",
                "sim | kavrel://lab:7000/sim0 |  | declared",
                "remote | kavrel://*, kavrel+unix://* |  | default",
                "sim | * |  | default",
            }),
            rows);
}

}  // namespace
