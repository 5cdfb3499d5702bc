#include "wire.h"

#include <random>
#include <sstream>

#include "kavrel_remote/remote_status_codes.h"
#include "trevodevenum/element_types.h"

namespace kavrel_wire {

grpc::Status refusal(int32_t code, const std::string& message) {
  switch (code) {
    case kRemoteStatusServerVersionMismatch:
      return grpc::Status(grpc::StatusCode::FAILED_PRECONDITION, message);
    case kRemoteStatusServerUnauthenticated:
      return grpc::Status(grpc::StatusCode::UNAUTHENTICATED, message);
    case kRemoteStatusServerNotAllowed:
      return grpc::Status(grpc::StatusCode::PERMISSION_DENIED, message);
    default:
      return grpc::Status(grpc::StatusCode::INTERNAL, message);
  }
}

int32_t codeOfFailure(const grpc::Status& status) {
  switch (status.error_code()) {
    case grpc::StatusCode::FAILED_PRECONDITION:
      return kRemoteStatusServerVersionMismatch;
    case grpc::StatusCode::UNAUTHENTICATED:
      return kRemoteStatusServerUnauthenticated;
    case grpc::StatusCode::PERMISSION_DENIED:
      return kRemoteStatusServerNotAllowed;
    default:
      return kRemoteStatusServerUnreachable;
  }
}

std::string randomId() {
  std::random_device random;
  std::ostringstream id;
  id << std::hex;
  // Leading zeros are dropped, so the length varies: 0x1f and 0xa append "1fa".
  for (int i = 0; i < 4; ++i) id << random();
  return id.str();
}

size_t elementSizeOf(uint32_t type) {
  // Checked before the cast, since valid numbers run from 0 to kElementTypeCount - 1.
  if (type >= trevo::kElementTypeCount) return 0;
  return trevo::elementTypeSize(static_cast<trevo::ElementType>(type));
}

}  // namespace kavrel_wire
