#include "router_bridge.h"

#include "failure.h"
#include "kavrel_providers/kavrel_providers.h"
#include "kavrel_providers/sim_lookup.h"

namespace kavrel_cli {
namespace {

// Looked up by name, as the tool links nothing but libKavrel.so.
#define KAVREL_CLI_ROUTER_FUNCTION_(name) \
  reinterpret_cast<decltype(&name)>(kavrelProcessSymbol(#name))

std::string routerSentence() {
  static auto* const text = KAVREL_CLI_ROUTER_FUNCTION_(kavrelproviders_lastErrorText);
  const char* sentence = text != nullptr ? text() : nullptr;
  return sentence != nullptr ? sentence : "";
}

void addRoute(const char* provider, const char* names, const char* source, int32_t declared,
              void* context) {
  static_cast<std::vector<RouteRow>*>(context)->push_back(
      {provider, names, source != nullptr ? source : "", declared != 0});
}

}  // namespace

std::string providerOf(const std::string& name) {
  static auto* const function = KAVREL_CLI_ROUTER_FUNCTION_(kavrelproviders_providerOf);
  if (function == nullptr) return "";
  const char* provider = nullptr;
  const int32_t code = function(name.c_str(), &provider);
  if (code < 0) throw ExportFailure("kavrelproviders_providerOf", code, "", routerSentence());
  return provider != nullptr ? provider : "";
}

std::vector<RouteRow> routes() {
  static auto* const function = KAVREL_CLI_ROUTER_FUNCTION_(kavrelproviders_listRoutes);
  std::vector<RouteRow> rows;
  if (function == nullptr) return rows;
  const int32_t code = function(&addRoute, &rows);
  if (code < 0) throw ExportFailure("kavrelproviders_listRoutes", code, "", routerSentence());
  return rows;
}

}  // namespace kavrel_cli
