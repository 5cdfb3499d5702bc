#include "kavrel/version_wrappers.h"

#include "errors/exception.h"

namespace trevo {
namespace {

// The arguments of the refused operation, if given, are ignored.
template <typename... Ignored>
[[noreturn]] void refuse(const Ignored&...) {
  oxerr::raise(kStatusNotSupported);
}

}  // namespace

#define TREVO_WRAPPER_REFUSE_(name, Return, Parameters, Arguments, ...) \
  Return FpgaSessionWrapper::name Parameters {                          \
    refuse(TREVO_UNPACK Arguments);                                     \
  }
TREVO_SESSION_OPERATIONS_V1(TREVO_WRAPPER_REFUSE_)
TREVO_SESSION_OPERATIONS_V2(TREVO_WRAPPER_REFUSE_)
TREVO_SESSION_OPERATIONS_V3(TREVO_WRAPPER_REFUSE_)
#undef TREVO_WRAPPER_REFUSE_

// Each level forwards the operations of its own version to the object.
#define TREVO_WRAPPER_FORWARD_ONE_(Level, object, name, Return, Parameters, Arguments, reporting) \
  Return Level::name Parameters {                                                                 \
    return oxerr::checkedCall([&](CallStatus* status) {                                           \
      return object->name(TREVO_SESSION_ARGUMENTS(Arguments, reporting));                         \
    });                                                                                           \
  }
#define TREVO_WRAPPER_FORWARD_1_(name, Return, Parameters, Arguments, reporting, ...)    \
  TREVO_WRAPPER_FORWARD_ONE_(FpgaSession171Wrapper, session1_, name, Return, Parameters, \
                             Arguments, reporting)
#define TREVO_WRAPPER_FORWARD_2_(name, Return, Parameters, Arguments, reporting, ...)    \
  TREVO_WRAPPER_FORWARD_ONE_(FpgaSession180Wrapper, session2_, name, Return, Parameters, \
                             Arguments, reporting)
#define TREVO_WRAPPER_FORWARD_3_(name, Return, Parameters, Arguments, reporting, ...)    \
  TREVO_WRAPPER_FORWARD_ONE_(FpgaSession185Wrapper, session3_, name, Return, Parameters, \
                             Arguments, reporting)
TREVO_SESSION_OPERATIONS_V1(TREVO_WRAPPER_FORWARD_1_)
TREVO_SESSION_OPERATIONS_V2(TREVO_WRAPPER_FORWARD_2_)
TREVO_SESSION_OPERATIONS_V3(TREVO_WRAPPER_FORWARD_3_)
#undef TREVO_WRAPPER_FORWARD_1_
#undef TREVO_WRAPPER_FORWARD_2_
#undef TREVO_WRAPPER_FORWARD_3_
#undef TREVO_WRAPPER_FORWARD_ONE_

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
