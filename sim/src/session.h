// The session object of the simulated target: one session's view of a target.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "bitfile.h"
#include "faults.h"
#include "image.h"
#include "target.h"
#include "trevodevenum/i_fpga_session.h"

namespace kavrel_sim {

using oxerr::CallStatus;
using trevo::IFpgaSession;
using trevo::IFpgaSession3;
using trevo::ITraditionalSession;

class SimSession final : public IFpgaSession3 {
 public:
  // Where the object came from: the device enumerator gives sessions with a
  // traditional session; the server and createResourceSession give none.
  enum class Origin { Enumerator, Server, Resource };

  // handle: the session handle the object serves; 0 takes the one the
  // session-handle service last handed out on this thread, if any.
  SimSession(Target& target, Origin origin, uint32_t handle = 0);
  SimSession(const SimSession&) = delete;
  SimSession& operator=(const SimSession&) = delete;

  TREVO_SESSION_OVERRIDES()

  // The session handle the object serves, when known (0 otherwise).
  uint32_t handle() const { return handle_; }

 private:
  ~SimSession();

  // What a FIFO transfer asks of the FIFO.
  struct FifoAccess {
    bool composite;
    ElementType type;
    uint32_t elementSize;
    bool hostReads;  // read or acquire-for-read: the FIFO must be target to host
  };
  enum class TransferKind { Copy, Acquire };

  // One call as faults see it: the operation, its register or FIFO, and whether
  // it may wait. Its trace line is written by the recording session that wraps
  // the object (trace.h); the call marks only an injected fault for it.
  struct CallInProgress {
    Op op;
    int64_t resource;
    // Whether the call may wait (a transfer or interrupt wait with a timeout):
    // only those are counted in flight, for a close to wake and wait for. The
    // library never closes an object while other calls on it run, so a call that
    // cannot wait needs no count.
    bool waits = false;

    explicit CallInProgress(Op operation, int64_t res = kAnyResource)
        : op(operation), resource(res) {
      noteCallFault(nullptr);
    }
  };
  // Runs one operation: counts it as in flight when it may wait, refuses it when
  // the object is closing or lost (or, with needsOpen, has no bitfile open), applies an injected
  // failure and reports failures.
  template <typename R, typename Body>
  R operation(CallInProgress& call, CallStatus* status, R fallback, bool needsOpen, Body&& body);
  template <typename Body>
  void operation(CallInProgress& call, CallStatus* status, Body&& body) {
    operation(call, status, 0, true, [&] {
      body();
      return 0;
    });
  }
  void requireVersion(int32_t version) const;
  // The FIFO of a property operation, after checking the version and the value.
  Fifo& propertyFifo(uint32_t fifo, const void* value);
  void giveUp(bool keepImage);

  template <ElementType T>
  typename trevo::ElementCType<T>::type readScalar(uint32_t offset, CallStatus* status);
  template <ElementType T>
  void writeScalar(uint32_t offset, typename trevo::ElementCType<T>::type value,
                   CallStatus* status);
  // Reads an array into C*, writes one from const C*.
  template <ElementType T, typename C>
  void accessArray(uint32_t offset, C* array, size_t count, CallStatus* status);

  // The private lookups by name: find gives the Info of the name, stored at b.
  template <typename Info, typename Find>
  void findByName(Op op, uintptr_t a, uintptr_t b, CallStatus* status, Find&& find);

  // The FIFO's index after checking number, element type and direction.
  size_t checkFifo(uint32_t number, const FifoAccess& access) const;
  // The transfers of every element type: a copy moves count elements through data,
  // an acquire hands out a region of the ring through elements and acquired (the
  // other kind's pointers are unused). version is the interface version that the
  // operation needs.
  void transfer(TransferKind kind, Op op, int32_t version, uint32_t fifo, const FifoAccess& access,
                void* data, void** elements, size_t count, uint32_t timeout, bool* timedOut,
                size_t* acquired, size_t* remaining, CallStatus* status);

  Target& target_;
  const Origin origin_;
  const uint32_t handle_;                   // the session handle the object serves, when known
  std::shared_ptr<const Bitfile> bitfile_;  // this session's own bitfile
  std::shared_ptr<Image> image_;
  std::atomic<bool> open_{false};
  std::atomic<bool> closing_{false};
  std::atomic<bool> lost_{false};  // an injected fault of download lost the session
  std::atomic<int32_t> inFlight_{0};
  std::atomic<int32_t> irqContexts_{0};
};

}  // namespace kavrel_sim
