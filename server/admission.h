// Who may talk to the server: every call carries the protocol version, the
// client's id and, when the server has one, its token.
#pragma once

#include <grpcpp/grpcpp.h>

#include <string>

namespace kavrel_server {

class Admission {
 public:
  // token: empty when the server asks for none. run: this run of the server,
  // told to clients by Hello.
  Admission(std::string token, std::string run) : token_(std::move(token)), run_(std::move(run)) {}

  const std::string& run() const { return run_; }

  // OK with *client set to the id the call carries (empty before Hello gave it
  // one), or the refusal to send back. The token is compared in constant time and
  // never written anywhere. A call meant for an earlier run of the server at this
  // address is refused as unreachable: that server is gone.
  grpc::Status admit(const grpc::ServerContext& context, std::string* client) const;

 private:
  std::string token_;
  std::string run_;
};

// What the server shows of a client id (in ListTargets and its log): the same for
// all the client's sessions, and no use for acting as that client.
std::string clientLabel(const std::string& client);

}  // namespace kavrel_server
