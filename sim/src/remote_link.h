// Targets in a target server: resource names of the form kavrel://HOST:PORT/NAME
// or kavrel+unix://PATH/NAME are served by libkavrel_remote.so, which is loaded
// from this library's own folder on first use.
#pragma once

#include <cstdint>
#include <string>

#include "trevodevenum/i_fpga_session.h"

namespace kavrel_sim {

bool isRemoteResource(const char* resource);

// For a name whose scheme is a near miss of a remote one ("kavrel+unx://"), the
// sentence that says so and names the scheme meant; "" for any other name.
std::string misspeltSchemeSentence(const char* resource);

// Fault injection and traces go to the target server when this process's
// sessions are on one (the remote library is loaded and holds a connection):
// true with *result its answer; false when they are this process's own.
// kind: 0 fail, 1 timeout, 2 session lost, 3 clear, 4 the count fired.
bool forwardFault(int32_t kind, const char* operation, int32_t resource, int32_t code,
                  uint32_t times, uint32_t* fired, int32_t* result);
bool forwardTrace(const char* file, int32_t* result);

// A session object of the remote target, or the code why not.
int32_t openRemoteSession(const char* resource, bool throughServer, trevo::IFpgaSession** session);

}  // namespace kavrel_sim
