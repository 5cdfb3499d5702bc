// What the server and the remote client agree on besides the messages: the
// protocol version, the metadata keys, the chunk size of FIFO copies, and how a
// refusal travels as a gRPC status.
#pragma once

#include <grpcpp/grpcpp.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "kavrel_target.grpc.pb.h"

namespace kavrel_wire {

// Raised whenever a message or its meaning changes; a client and a server of
// different versions refuse each other.
inline constexpr uint32_t kProtocolVersion = 3;

// The bytes of a private lookup's answer (a register's description, a FIFO's) as
// the wire carries them; the server checks at build time that they are its
// target's.
inline constexpr size_t kRegisterInfoBytes = 16;
inline constexpr size_t kFifoInfoBytes = 20;
// The code the server's target gives a call that a close cut short; a call slot
// that the server ends gives its waiting client the same, whichever way the call
// went. The server checks at build time that it is its target's.
inline constexpr int32_t kTargetSessionClosed = -64003;

// Metadata of every call.
inline constexpr char kProtocolKey[] = "kavrel-protocol";
inline constexpr char kTokenKey[] = "kavrel-token";
// The client id its server drew (HelloReply.client); absent before that.
inline constexpr char kClientKey[] = "kavrel-client";
// The server run a client said Hello to (HelloReply.server); absent before that.
inline constexpr char kServerKey[] = "kavrel-server";
// Who the client process says it is, on its Attach stream, for people looking at
// the server: "pid=123;user=NAME;host=NAME". Nothing is decided by it.
inline constexpr char kProcessKey[] = "kavrel-process";

// FIFO copies move in messages of at most this many bytes.
inline constexpr size_t kChunkBytes = 256 * 1024;
// No message is larger than a chunk, a register array or a region of the largest
// ring the simulated target allows.
inline constexpr int kMaxMessageBytes = 257 * 1024 * 1024;

// A refusal of the server as a gRPC status: version mismatch, unauthenticated or
// not allowed, each with its own gRPC code so that the client tells them apart.
grpc::Status refusal(int32_t code, const std::string& message);

// The status code a client reports for a gRPC failure: the refusals above map
// back to their codes, everything else means the server cannot be reached.
int32_t codeOfFailure(const grpc::Status& status);

// 128 random bits in hex: a client process's id, a server run's.
std::string randomId();

// The byte size of one element of a service element type number (0 for the
// Composite number and unknown ones).
size_t elementSizeOf(uint32_t type);

}  // namespace kavrel_wire
