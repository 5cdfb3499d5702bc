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

class FpgaSessionWrapper {
 public:
  explicit FpgaSessionWrapper(IFpgaSession* session) : session_(session) {}
  FpgaSessionWrapper(const FpgaSessionWrapper&) = delete;
  FpgaSessionWrapper& operator=(const FpgaSessionWrapper&) = delete;
  // The entry owns its wrapper as this base and deletes every level through it.
  virtual ~FpgaSessionWrapper() = default;

  // Base operations are called on the object itself.
  IFpgaSession* session() const { return session_; }

  // 1 to 3: interface version 1.
  virtual void setFifoProperty(uint32_t fifo, uint32_t property, int32_t typeCode,
                               const void* value, size_t size);
  virtual void getFifoProperty(uint32_t fifo, uint32_t property, int32_t typeCode, void* value,
                               size_t size);
  virtual void commitFifoConfiguration(uint32_t fifo);
  // 4: interface version 2.
  virtual uint32_t getFpgaViState();
  // 5 to 8: interface version 3.
#define TREVO_DECLARE_COMPOSITE_(operation, Parameters, Arguments) \
  virtual void operation Parameters;
  TREVO_FOR_EACH_COMPOSITE_OPERATION(TREVO_DECLARE_COMPOSITE_)
#undef TREVO_DECLARE_COMPOSITE_

 private:
  IFpgaSession* session_;
};

class FpgaSession171Wrapper : public FpgaSessionWrapper {
 public:
  explicit FpgaSession171Wrapper(IFpgaSession1* session)
      : FpgaSessionWrapper(session), session1_(session) {}

  void setFifoProperty(uint32_t fifo, uint32_t property, int32_t typeCode, const void* value,
                       size_t size) override;
  void getFifoProperty(uint32_t fifo, uint32_t property, int32_t typeCode, void* value,
                       size_t size) override;
  void commitFifoConfiguration(uint32_t fifo) override;

 private:
  IFpgaSession1* session1_;
};

class FpgaSession180Wrapper : public FpgaSession171Wrapper {
 public:
  explicit FpgaSession180Wrapper(IFpgaSession2* session)
      : FpgaSession171Wrapper(session), session2_(session) {}

  uint32_t getFpgaViState() override;

 private:
  IFpgaSession2* session2_;
};

class FpgaSession185Wrapper : public FpgaSession180Wrapper {
 public:
  explicit FpgaSession185Wrapper(IFpgaSession3* session)
      : FpgaSession180Wrapper(session), session3_(session) {}

#define TREVO_DECLARE_COMPOSITE_(operation, Parameters, Arguments) \
  void operation Parameters override;
  TREVO_FOR_EACH_COMPOSITE_OPERATION(TREVO_DECLARE_COMPOSITE_)
#undef TREVO_DECLARE_COMPOSITE_

 private:
  IFpgaSession3* session3_;
};

// The wrapper for the object's interface version: 0, 1 and 2 get their own level,
// every other value the version-3 wrapper.
std::unique_ptr<FpgaSessionWrapper> makeVersionWrapper(IFpgaSession* session);

}  // namespace trevo
