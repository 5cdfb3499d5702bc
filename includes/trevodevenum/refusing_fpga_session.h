// A session object that refuses every operation, as the base of partial ones.
//
// Every operation reports kStatusNotSupported by the merge rule (it replaces
// success or a warning, never an earlier error) and returns a zero value; a class
// derived from it overrides only what it implements. It offers interface version 3,
// so that the library reaches every operation and gets the refusal from the object
// itself rather than from its version wrapper. How the object is given up is the
// derived class's own business: close and release stay to be written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "trevodevenum/i_fpga_session.h"

namespace trevo {

class RefusingFpgaSession : public IFpgaSession3 {
 public:
  int32_t getInterfaceVersion() override { return 3; }
  // Every operation that reports a status refuses; close and release are the
  // derived class's. Without a traditional session, the library takes the
  // refusal of getTraditionalSession as "none".
#define TREVO_REFUSE_(name, Return, Parameters, Arguments, reporting, ...) \
  TREVO_REFUSE_##reporting(name, Return, Parameters, Arguments)
#define TREVO_REFUSE_Reports(name, Return, Parameters, Arguments)       \
  Return name(TREVO_SESSION_PARAMETERS(Parameters, Reports)) override { \
    return refuse<Return>(TREVO_SESSION_ARGUMENTS(Arguments, Reports)); \
  }
#define TREVO_REFUSE_Lifetime(name, Return, Parameters, Arguments)
#define TREVO_REFUSE_Plain(name, Return, Parameters, Arguments)
  TREVO_FOR_EACH_SESSION_OPERATION(TREVO_REFUSE_)
#undef TREVO_REFUSE_
#undef TREVO_REFUSE_Reports
#undef TREVO_REFUSE_Lifetime
#undef TREVO_REFUSE_Plain

 protected:
  // Construction and destruction are left to derived classes. The destructor is not virtual, in
  // keeping with the interface, so an object must be deleted as its own concrete type, typically
  // from its release.
  RefusingFpgaSession() = default;
  ~RefusingFpgaSession() = default;

  // kStatusNotSupported unless s already holds an error; the zero value of T.
  // The operation's other arguments are ignored.
  template <typename T = void, typename... Arguments>
  static T refuse(const Arguments&... arguments) {
    (refuseInto(arguments), ...);
    if constexpr (!std::is_void_v<T>) return T{};
  }

 private:
  static void refuseInto(CallStatus* s) {
    if (s->code >= 0) s->code = kStatusNotSupported;
  }
  template <typename Ignored>
  static void refuseInto(const Ignored&) {}
};

}  // namespace trevo
