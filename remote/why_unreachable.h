// Why a server cannot be reached, as one sentence naming the address and the
// cause: a missing socket, a refused port, a TLS mismatch, no answer in time.
#pragma once

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <string>

#include "resource_name.h"

namespace kavrel_remote {

// The sentence for a Hello that failed with status. tls: whether the client
// checked the server's certificate (KAVREL_REMOTE_CA_FILE was set).
std::string whyUnreachable(const RemoteName& name, bool tls, const grpc::Status& status,
                           std::chrono::milliseconds deadline);

}  // namespace kavrel_remote
