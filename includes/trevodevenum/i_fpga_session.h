// The session object of the FPGA session service and its interface versions.
//
// A driver hands out objects of these classes; the order of the operations is the
// binary layout a driver is built against, so it must not change. Typed families
// are generated from the element-type list, in the service's order. Every
// operation but getInterfaceVersion and release reports into the CallStatus passed
// last; out-arguments are filled on success.
#pragma once

#include <cstddef>
#include <cstdint>

#include "errors/call_status.h"
#include "trevodevenum/element_types.h"
#include "trevodevenum/session_operations.h"

namespace trevo {

using oxerr::CallStatus;

// A session registered with the server as a traditional session.
class ITraditionalSession {
 public:
  virtual void release() = 0;

 protected:
  ~ITraditionalSession() = default;
};

// The host of the device enumerator. Selector 7 yields the number of entries in
// one block of the session table.
class IHost {
 public:
  virtual void release() = 0;
  virtual uint16_t query(uint32_t selector, CallStatus* status) = 0;

 protected:
  ~IHost() = default;
};

inline constexpr uint32_t kHostQueryTableBlockSize = 7;

// The declaration of an operation in its interface class.
#define TREVO_SESSION_DECLARE_(name, Return, Parameters, Arguments, reporting, ...) \
  virtual Return name(TREVO_SESSION_PARAMETERS(Parameters, reporting)) = 0;

class IFpgaSession {
 public:
  // getTraditionalSession fails with kStatusNotSupported when the session has no
  // traditional session; close gives the object up (it is neither used nor
  // released afterwards); release gives the caller's reference up without
  // closing; download sets *sessionLost when the session cannot be used
  // afterwards; run sets *alreadyRunning when the image was running before.
  TREVO_SESSION_OPERATIONS_V0(TREVO_SESSION_DECLARE_)

 protected:
  // Objects are given up by release or close, never deleted through this interface; not
  // virtual, because a destructor would take a slot of the driver's fixed layout.
  ~IFpgaSession() = default;
};

// Version 1: FIFO properties and committed configuration.
class IFpgaSession1 : public IFpgaSession {
 public:
  TREVO_SESSION_OPERATIONS_V1(TREVO_SESSION_DECLARE_)

 protected:
  ~IFpgaSession1() = default;
};

// Version 2: the image's state.
class IFpgaSession2 : public IFpgaSession1 {
 public:
  TREVO_SESSION_OPERATIONS_V2(TREVO_SESSION_DECLARE_)

 protected:
  ~IFpgaSession2() = default;
};

// Version 3: FIFOs of composite elements of elementSize bytes each.
class IFpgaSession3 : public IFpgaSession2 {
 public:
  TREVO_SESSION_OPERATIONS_V3(TREVO_SESSION_DECLARE_)

 protected:
  ~IFpgaSession3() = default;
};

#undef TREVO_SESSION_DECLARE_

}  // namespace trevo
