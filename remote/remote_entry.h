// The C entry points of libkavrel_remote.so, as the router's remote provider and
// the tools find them with dlsym.
#pragma once

#include <cstddef>
#include <cstdint>

#include "trevodevenum/i_fpga_session.h"

#define KAVREL_REMOTE_API __attribute__((visibility("default")))

extern "C" {

// Makes the local traditional session of a session object of the enumerator.
typedef trevo::ITraditionalSession* (*KavrelRemoteTraditionalFactory)(const char* target);

// A session object of the target that resource (kavrel://... or kavrel+unix://...)
// names, opened on its server through the server's enumerator, or through its FPGA
// server when throughServer is set. traditional makes the object's traditional
// session (enumerator objects only). Returns 0 or a warning with *session set, or
// an error: kRemoteStatusBadName for a name that breaks the grammar,
// kStatusOpenFallbackC for the server form of a name asked of the enumerator, the
// server's open failure, or a connection failure (kRemoteStatusServer*).
KAVREL_REMOTE_API int32_t kavrelremote_openSession(const char* resource, int32_t throughServer,
                                                   KavrelRemoteTraditionalFactory traditional,
                                                   trevo::IFpgaSession** session);
}

extern "C" {

// Where the sentence of a failed open goes: called on the thread of the open with
// the server's reason ("" when it gave none). Set once by the loader; optional.
typedef void (*KavrelRemoteFailureSink)(const char* text);
KAVREL_REMOTE_API void kavrelremote_setFailureSink(KavrelRemoteFailureSink sink);

// The protocol version this client speaks; a server of another version refuses it.
KAVREL_REMOTE_API uint32_t kavrelremote_protocolVersion(void);

// The targets of the server at address (kavrel://HOST:PORT or kavrel+unix://PATH,
// the form of a resource name without its NAME) as JSON: {"targets": [{"name",
// "image", "state", "sessions": [{"session", "client", "handle"}]}],
// "openHandles"}. Writes at most capacity bytes with a terminating NUL and the
// full length (without it) to *length; kStatusBufferTooSmall when it did not fit.
// Other failures as kavrelremote_openSession's connection failures.
KAVREL_REMOTE_API int32_t kavrelremote_listTargets(const char* address, char* json, size_t capacity,
                                                   size_t* length);

// Fault injection (kind as the wire's FaultRequest.Kind) and traces (file: a
// plain name in the server's trace folder; NULL or "" stops) of the target server
// this process's sessions are on. *handled is 0 when the process holds no
// connection to a server: the caller then acts on its own simulated target.
// Otherwise the server's answer, or kStatusNotSupported when the sessions are on
// several servers; a refusal's sentence goes to the failure sink.
KAVREL_REMOTE_API int32_t kavrelremote_fault(int32_t kind, const char* operation, int32_t resource,
                                             int32_t code, uint32_t times, uint32_t* fired,
                                             int32_t* handled);
KAVREL_REMOTE_API int32_t kavrelremote_trace(const char* file, int32_t* handled);

// The clock of target on the server at address (the form of listTargets): action
// 0 reads it, 1 chooses it before the target's first open (isVirtual gives which),
// 2 advances a virtual clock by nanoseconds, 3 runs it until nanoseconds, 4 runs it
// until idle or for at most nanoseconds. Then *isVirtual, *now (nanoseconds) and
// *idle (action 4) receive the clock's state; each may be NULL. The server's
// sentence of a failure goes to the failure sink. Moves wait as long as the clock
// takes; the other actions fail after the usual call deadline.
KAVREL_REMOTE_API int32_t kavrelremote_clock(const char* address, const char* target,
                                             uint32_t action, uint64_t nanoseconds,
                                             uint32_t* isVirtual, uint64_t* now, uint32_t* idle);
}
