// What libkavrel_providers.so offers the service libraries and the providers it
// loads: the session-handle service, the register of traditional sessions, the
// thread's sentence about its last failure, the targets configuration and the
// opens that the router hands to a provider. These are the only C++ symbols it
// exports; state that every provider shares lives here once per process.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "providers_export.h"
#include "targets_config.h"
#include "trevodevenum/i_fpga_session.h"

namespace kavrel_providers {

// -- the thread's sentence about its last failure ------------------------------------
KAVREL_PROVIDERS_API void setLastErrorText(std::string text);
KAVREL_PROVIDERS_API const char* lastErrorText();
// Leaves a fixed sentence about running out of memory, without needing any memory.
KAVREL_PROVIDERS_API void noteOutOfMemory() noexcept;

// -- session handles ----------------------------------------------------------------
KAVREL_PROVIDERS_API int32_t getSessionHandle(uint32_t* handle);
KAVREL_PROVIDERS_API int32_t releaseSessionHandle(uint32_t handle);
KAVREL_PROVIDERS_API bool handleLive(uint32_t handle);
KAVREL_PROVIDERS_API uint32_t openHandleCount();
// The handle that the session-handle service last handed out on this thread and
// that no session object has claimed yet (0 if none); it is claimed now. The
// library takes a handle just before it asks for the session object that serves
// it, on the same thread, so this names the object's handle in traces. The form
// with a handle claims that one, when it is the thread's, and returns it.
KAVREL_PROVIDERS_API uint32_t claimThreadHandle();
KAVREL_PROVIDERS_API uint32_t claimThreadHandle(uint32_t handle);

// -- traditional sessions and the host ----------------------------------------------
// A traditional session for a session object of the enumerator; released by its
// own release().
KAVREL_PROVIDERS_API trevo::ITraditionalSession* newTraditionalSession(const std::string& target);
KAVREL_PROVIDERS_API uint32_t traditionalSessionCount();
KAVREL_PROVIDERS_API int32_t populateTraditional(uint32_t handle, trevo::ITraditionalSession* t);
KAVREL_PROVIDERS_API int32_t unpopulateTraditional(uint32_t handle);
KAVREL_PROVIDERS_API int32_t getHost(int32_t reserved, trevo::IHost** host);

// -- the targets configuration -------------------------------------------------------
// A configuration that cannot be used: its code and the sentence that names the
// file and the member at fault.
class KAVREL_PROVIDERS_API ConfigError : public std::runtime_error {
 public:
  ConfigError(int32_t code, const std::string& sentence)
      : std::runtime_error(sentence), code_(code) {}
  int32_t code() const { return code_; }

 private:
  int32_t code_;
};

// The configuration in force, or nullptr when there is none. It is read when first
// asked for and again whenever its path changes; a named file that is missing,
// or a file that cannot be read or breaks the format, throws ConfigError.
KAVREL_PROVIDERS_API std::shared_ptr<const TargetsConfig> currentTargetsConfig();
KAVREL_PROVIDERS_API TargetsConfig parseTargetsConfig(const std::string& text,
                                                      const std::string& path);
KAVREL_PROVIDERS_API std::string targetsConfigPath(bool* named);

// Whether name is a simulated target's resource name: a letter, then up to 62
// letters, digits, '_', '-' or '.'.
KAVREL_PROVIDERS_API bool isTargetName(const std::string& name);

// The folders the user trusts for code that a file names (plugins of bitfiles,
// drivers of the configuration), as real paths (links resolved), in the order
// declared: those of KAVREL_TRUSTED_PLUGIN_DIRS, then the configuration's
// trusted_plugin_dirs. Throws ConfigError as currentTargetsConfig does.
KAVREL_PROVIDERS_API std::vector<std::string> trustedCodeFolders();

// -- opens ---------------------------------------------------------------------------
// A session object for resource from the provider that its route names: through
// the enumerator, or through the FPGA server with handle. 0 or a warning with
// *session set, or the error with the thread's sentence set.
KAVREL_PROVIDERS_API int32_t openSession(const char* resource, bool throughServer, uint32_t handle,
                                         trevo::IFpgaSession** session);

// Fault injection and traces go to the target server when this process's
// sessions are on one (the remote provider is loaded and holds a connection):
// true with *result its answer; false when they are this process's own.
// kind: 0 fail, 1 timeout, 2 session lost, 3 clear, 4 the count fired.
KAVREL_PROVIDERS_API bool forwardFault(int32_t kind, const char* operation, int32_t resource,
                                       int32_t code, uint32_t times, uint32_t* fired,
                                       int32_t* result);
KAVREL_PROVIDERS_API bool forwardTrace(const char* file, int32_t* result);

}  // namespace kavrel_providers
