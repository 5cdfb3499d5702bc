/*
 * Backs the session wrapper levels, so that a caller makes one virtual call and either reaches the
 * session object or has kStatusNotSupported raised. The base level refuses the added operations,
 * and each derived level overrides the refusals for what its interface version brought and
 * inherits the rest. makeVersionWrapper picks the level from the version the object reports.
 * Forwarded calls run inside oxerr::checkedCall, which hands the lambda the status object that the
 * interface method takes as its last argument.
 */
#include "source/kavrel/version_wrappers.h"

#include "errors/exception.h"

namespace trevo {
namespace {

// The arguments of the refused operation, if given, are ignored.
template <typename... Ignored>
[[noreturn]] void refuse(const Ignored&...) {
  oxerr::raise(kStatusNotSupported);
}

}  // namespace

void FpgaSessionWrapper::setFifoProperty(uint32_t, uint32_t, int32_t, const void*, size_t) {
  refuse();
}
void FpgaSessionWrapper::getFifoProperty(uint32_t, uint32_t, int32_t, void*, size_t) {
  refuse();
}
void FpgaSessionWrapper::commitFifoConfiguration(uint32_t) {
  refuse();
}
uint32_t FpgaSessionWrapper::getFpgaViState() {
  refuse();
}

// The list supplies named parameters; passing them to refuse counts as a use, so these bodies
// raise no unused-parameter warnings.
#define TREVO_REFUSE_COMPOSITE_(operation, Parameters, Arguments) \
  void FpgaSessionWrapper::operation Parameters {                 \
    refuse(TREVO_UNPACK Arguments);                               \
  }
TREVO_FOR_EACH_COMPOSITE_OPERATION(TREVO_REFUSE_COMPOSITE_)
#undef TREVO_REFUSE_COMPOSITE_

void FpgaSession171Wrapper::setFifoProperty(uint32_t fifo, uint32_t property, int32_t typeCode,
                                            const void* value, size_t size) {
  oxerr::checkedCall(
      [&](CallStatus* s) { session1_->setFifoProperty(fifo, property, typeCode, value, size, s); });
}
void FpgaSession171Wrapper::getFifoProperty(uint32_t fifo, uint32_t property, int32_t typeCode,
                                            void* value, size_t size) {
  oxerr::checkedCall(
      [&](CallStatus* s) { session1_->getFifoProperty(fifo, property, typeCode, value, size, s); });
}
void FpgaSession171Wrapper::commitFifoConfiguration(uint32_t fifo) {
  oxerr::checkedCall([&](CallStatus* s) { session1_->commitFifoConfiguration(fifo, s); });
}

uint32_t FpgaSession180Wrapper::getFpgaViState() {
  return oxerr::checkedCall([&](CallStatus* s) { return session2_->getFpgaViState(s); });
}

// An operation added to the list needs a method of the same name on IFpgaSession3, taking the same
// arguments followed by the status pointer.
#define TREVO_FORWARD_COMPOSITE_(operation, Parameters, Arguments)                               \
  void FpgaSession185Wrapper::operation Parameters {                                             \
    oxerr::checkedCall([&](CallStatus* s) { session3_->operation(TREVO_UNPACK Arguments, s); }); \
  }
TREVO_FOR_EACH_COMPOSITE_OPERATION(TREVO_FORWARD_COMPOSITE_)
#undef TREVO_FORWARD_COMPOSITE_

std::unique_ptr<FpgaSessionWrapper> makeVersionWrapper(IFpgaSession* session) {
  // The static_casts below are unchecked: the reported version is the only evidence of the
  // object's real type, so each case may cast no further than that version guarantees.
  switch (session->getInterfaceVersion()) {
    case 0:
      return std::make_unique<FpgaSessionWrapper>(session);
    case 1:
      return std::make_unique<FpgaSession171Wrapper>(static_cast<IFpgaSession1*>(session));
    case 2:
      return std::make_unique<FpgaSession180Wrapper>(static_cast<IFpgaSession2*>(session));
    default:
      return std::make_unique<FpgaSession185Wrapper>(static_cast<IFpgaSession3*>(session));
  }
}

}  // namespace trevo
