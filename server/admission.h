// Who may talk to the server: every call carries the protocol version, the
// client's id and, when the server has one, its token.
#pragma once

#include <grpcpp/grpcpp.h>

#include <string>

namespace kavrel_server {

class Admission {
 public:
  // token: empty when the server asks for none.
  explicit Admission(std::string token) : token_(std::move(token)) {}

  // OK with *client set, or the refusal to send back. The token is compared in
  // constant time and never written anywhere.
  grpc::Status admit(const grpc::ServerContext& context, std::string* client) const;

 private:
  std::string token_;
};

}  // namespace kavrel_server
