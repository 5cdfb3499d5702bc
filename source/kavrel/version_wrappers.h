// Adaptation to the interface version of a session object.
//
// Operations that later interface versions added are never called on the object
// directly: each open session gets a wrapper chosen once from the object's version,
// whose operations forward to the object or refuse with kStatusNotSupported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "trevodevenum/i_fpga_session.h"

namespace trevo {

// The wrapper's form of an operation: without the call status, which it raises.
#define TREVO_WRAPPER_DECLARE_(name, Return, Parameters, ...) virtual Return name Parameters;
#define TREVO_WRAPPER_OVERRIDE_(name, Return, Parameters, ...) Return name Parameters override;

class FpgaSessionWrapper {
 public:
  explicit FpgaSessionWrapper(IFpgaSession* session) : session_(session) {}
  FpgaSessionWrapper(const FpgaSessionWrapper&) = delete;
  FpgaSessionWrapper& operator=(const FpgaSessionWrapper&) = delete;
  // The entry owns its wrapper as this base and deletes every level through it.
  virtual ~FpgaSessionWrapper() = default;

  // Base operations are called on the object itself.
  IFpgaSession* session() const { return session_; }

  // The operations of interface versions 1 to 3 refuse at this level.
  TREVO_SESSION_OPERATIONS_V1(TREVO_WRAPPER_DECLARE_)
  TREVO_SESSION_OPERATIONS_V2(TREVO_WRAPPER_DECLARE_)
  TREVO_SESSION_OPERATIONS_V3(TREVO_WRAPPER_DECLARE_)

 private:
  IFpgaSession* session_;
};

class FpgaSession171Wrapper : public FpgaSessionWrapper {
 public:
  explicit FpgaSession171Wrapper(IFpgaSession1* session)
      : FpgaSessionWrapper(session), session1_(session) {}

  TREVO_SESSION_OPERATIONS_V1(TREVO_WRAPPER_OVERRIDE_)

 private:
  IFpgaSession1* session1_;
};

class FpgaSession180Wrapper : public FpgaSession171Wrapper {
 public:
  explicit FpgaSession180Wrapper(IFpgaSession2* session)
      : FpgaSession171Wrapper(session), session2_(session) {}

  TREVO_SESSION_OPERATIONS_V2(TREVO_WRAPPER_OVERRIDE_)

 private:
  IFpgaSession2* session2_;
};

class FpgaSession185Wrapper : public FpgaSession180Wrapper {
 public:
  explicit FpgaSession185Wrapper(IFpgaSession3* session)
      : FpgaSession180Wrapper(session), session3_(session) {}

  TREVO_SESSION_OPERATIONS_V3(TREVO_WRAPPER_OVERRIDE_)

 private:
  IFpgaSession3* session3_;
};

#undef TREVO_WRAPPER_DECLARE_
#undef TREVO_WRAPPER_OVERRIDE_

// The wrapper for the object's interface version: 0, 1 and 2 get their own level,
// every other value the version-3 wrapper.
std::unique_ptr<FpgaSessionWrapper> makeVersionWrapper(IFpgaSession* session);

}  // namespace trevo
