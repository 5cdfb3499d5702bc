// A session object written by hand, as the simulated target's and the remote
// one are: the list of operations declares its overrides, and its author writes
// each body. These bodies are the ones of the operations the list held when it
// was written; an operation added to the list since is declared and has no body,
// and the program does not link until it gets one.
#include <type_traits>

#include "trevodevenum/i_fpga_session.h"
#include "trevodevenum/session_operations.h"

namespace kavrel_test {

class HandWritten final : public trevo::IFpgaSession3 {
 public:
  TREVO_SESSION_OVERRIDES()
};

template <typename T>
T nothing() {
  if constexpr (!std::is_void_v<T>) return T{};
}

}  // namespace kavrel_test

// The bodies, written before the operation was added.
#undef TREVO_SESSION_OPERATIONS_ADDED
#define TREVO_SESSION_OPERATIONS_ADDED(X)
#define KAVREL_HAND_WRITTEN_BODY_(name, Return, Parameters, Arguments, reporting, ...)     \
  Return kavrel_test::HandWritten::name(TREVO_SESSION_PARAMETERS(Parameters, reporting)) { \
    return kavrel_test::nothing<Return>();                                                 \
  }
TREVO_FOR_EACH_SESSION_OPERATION(KAVREL_HAND_WRITTEN_BODY_)

int main() {
  trevo::IFpgaSession* session = new kavrel_test::HandWritten;
  return session->getInterfaceVersion();
}
