// Code that a file names (a bitfile's plugin, the configuration's driver) is
// loaded only when the user trusts it: its real path lies in a folder the user
// declared trusted, it is a regular file that only its owner (the user or root;
// on Windows the user or the administrators) may change, and its bytes match the
// sha256 pinned for it, if one is. The file is opened once, checked on that open
// file, and loaded from it, so that it cannot be swapped between the checks and
// the load: as a debugger runs only the scripts it finds in a folder declared
// safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "router_api.h"

namespace kavrel_providers {

// The environment variable that lists the trusted folders, separated by ':' (';'
// on Windows, as in PATH).
inline constexpr char kTrustedFoldersVariable[] = "KAVREL_TRUSTED_PLUGIN_DIRS";

// Why code was not loaded.
enum class TrustFailure : int32_t {
  None = 0,
  NotLoaded,     // missing, unreadable, not a regular file, or the loader refused it
  NotTrusted,    // outside the trusted folders, or others may change it
  HashMismatch,  // its bytes differ from the pin
  EntryMissing,  // loaded, but without the entry point asked for
};

// A library loaded from a checked file; module is the loader's handle.
struct TrustedLibrary {
  void* module = nullptr;
  intptr_t file = -1;  // what the loader needs kept open while the library is loaded
};

// What is to be loaded: the library's path, "" or the lowercase hex sha256 it must
// have, what the user calls such code ("plugin", "driver") and where the
// request comes from ("model[0].library"), for the sentences.
struct TrustRequest {
  std::string library;
  std::string sha256;
  std::string kind;
  std::string where;
  std::string pinnedBy;  // who pins the sha256: "the bitfile", "the configuration"
};

// Applies the rules without loading; TrustFailure::None, or the failure with *why.
KAVREL_PROVIDERS_API TrustFailure checkTrustedCode(const TrustRequest& request, std::string* why);
// Applies the rules and loads the file; on success *library holds it.
KAVREL_PROVIDERS_API TrustFailure loadTrustedCode(const TrustRequest& request,
                                                  TrustedLibrary* library, std::string* why);
KAVREL_PROVIDERS_API void* trustedSymbol(const TrustedLibrary& library, const char* name);
KAVREL_PROVIDERS_API void unloadTrustedCode(const TrustedLibrary& library);

}  // namespace kavrel_providers
