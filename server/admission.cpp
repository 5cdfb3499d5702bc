/*
 * Decides from a call's metadata whether the server takes it, and derives the label under which a
 * client is shown. The checks run in a fixed order, protocol version, token, server run, client
 * id, and the first that fails gives the refusal. Nothing is remembered between calls.
 */
#include "admission.h"

#include <openssl/sha.h>

#include "kavrel_remote/remote_status_codes.h"
#include "kavrel_sim/sim_status_codes.h"
#include "same_secret.h"
#include "wire.h"

namespace kavrel_server {
namespace {

// An absent key and an empty value both come back as "". The value is copied by its length, as
// gRPC does not promise a terminating zero.
std::string metadata(const grpc::ServerContext& context, const char* key) {
  const auto& all = context.client_metadata();
  auto it = all.find(key);
  if (it == all.end()) return "";
  return std::string(it->second.data(), it->second.size());
}

}  // namespace

grpc::Status Admission::admit(const grpc::ServerContext& context, std::string* client) const {
  const std::string version = metadata(context, kavrel_wire::kProtocolKey);
  if (version != std::to_string(kavrel_wire::kProtocolVersion))
    return kavrel_wire::refusal(
        kRemoteStatusServerVersionMismatch,
        "the server speaks protocol version " + std::to_string(kavrel_wire::kProtocolVersion) +
            ", the client " + (version.empty() ? std::string("none") : version));
  if (!token_.empty()) {
    const std::string given = metadata(context, kavrel_wire::kTokenKey);
    if (given.empty())
      return kavrel_wire::refusal(kRemoteStatusServerUnauthenticated,
                                  "the server asks for a client token and the call carries none");
    if (!sameSecret(given, token_))
      return kavrel_wire::refusal(kRemoteStatusServerUnauthenticated, "the client token is wrong");
  }
  const std::string run = metadata(context, kavrel_wire::kServerKey);
  // A call that names no run passes, since a client learns the run only from Hello.
  if (!run.empty() && run != run_)
    return grpc::Status(grpc::StatusCode::UNAVAILABLE, "the client's server is gone");
  *client = metadata(context, kavrel_wire::kClientKey);
  if (client->size() > 64)
    return kavrel_wire::refusal(kRemoteStatusServerUnauthenticated, "the call names no client");
  return grpc::Status::OK;
}

std::string clientLabel(const std::string& client) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(client.data()), client.size(), digest);
  static const char hex[] = "0123456789abcdef";
  std::string label = "c-";
  // Six digest bytes give twelve digits, high half first: 0xa7 becomes "a7". With "c-" the label
  // is 14 characters long.
  for (int i = 0; i < 6; ++i) {
    label += hex[digest[i] >> 4];
    label += hex[digest[i] & 15];
  }
  return label;
}

}  // namespace kavrel_server
