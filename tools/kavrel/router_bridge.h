// The router of resource names in this process (libkavrel_providers.so, which
// libKavrel.so's service libraries bring): which provider serves which name.
// Against real drivers there is no router, and every answer is empty.
#pragma once

#include <string>
#include <vector>

namespace kavrel_cli {

struct RouteRow {
  std::string provider;   // sim, remote, driver, replay
  std::string names;      // ", " between them; a trailing '*' stands for a prefix
  std::string source;     // a driver's folder, a replay's recording, or ""
  bool declared = false;  // by the targets configuration, else a default
};

// The provider an open of name goes to; "" without a router. Throws
// ExportFailure when the targets configuration cannot be used.
std::string providerOf(const std::string& name);

// The routes in the order they are tried; none without a router.
std::vector<RouteRow> routes();

}  // namespace kavrel_cli
