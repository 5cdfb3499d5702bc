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
#include "trace.h"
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

  // One call as faults and the trace see it: the operation, its register or FIFO,
  // what it moved, and (only while a trace runs) its record with its arguments
  // and results. Without a trace nothing of the record is built or destroyed.
  struct CallInProgress {
    Op op;
    int64_t resource;
    // Whether the call may wait (a transfer or interrupt wait with a timeout):
    // only those are counted in flight, for a close to wake and wait for. The
    // library never closes an object while other calls on it run, so a call that
    // cannot wait needs no count.
    bool waits = false;
    uint64_t moved = 0;
    int8_t timedOut = -1;  // -1: the call has no timeout
    const char* fault = nullptr;
    std::optional<CallRecord> record;

    explicit CallInProgress(Op operation, int64_t res = kAnyResource)
        : op(operation), resource(res) {
      if (!trace().on()) return;
      record.emplace();
      record->op = op;
      trace().begin(*record);
    }
    bool traced() const { return record && record->generation != 0; }
    // A call on a virtual clock is timed on it, so that its trace line repeats.
    void stamp(const Clock& clock) {
      if (traced() && clock.isVirtual()) {
        record->clock = &clock;
        record->clockStart = clock.now();
      }
    }
    template <typename T>
    void arg(const char* key, const T& value) {
      if (traced()) record->args[key] = value;
    }
    void arg(const char* key, const char* text) {
      if (traced()) record->args[key] = text ? TraceJson(text) : TraceJson();
    }
    template <typename T>
    void returns(const T& value) {
      if (traced()) record->result = value;
    }
    template <typename T>
    void returns(const char* key, const T& value) {
      if (traced()) record->result[key] = value;
    }
    // Writes the call's trace line, if a trace runs.
    void end(const CallerInfo& who, int32_t status) {
      if (!traced()) return;
      record->moved = moved;
      record->timedOut = timedOut;
      record->fault = fault;
      trace().end(*record, who, status);
    }
  };
  // The call of a FIFO property operation, with its arguments.
  struct PropertyCall : CallInProgress {
    PropertyCall(Op operation, uint32_t fifo, uint32_t property, int32_t typeCode, size_t size)
        : CallInProgress(operation, fifo) {
      arg("fifo", fifo);
      arg("property", property);
      arg("typeCode", typeCode);
      arg("size", size);
    }
  };
  CallerInfo caller() const { return CallerInfo{id_, handle_, &target_.name()}; }

  // Runs one operation: counts it as in flight when it may wait, refuses it when
  // the object is closing or lost (or, with needsOpen, has no bitfile open), applies an injected
  // failure, reports failures and writes the trace line.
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
  const uint64_t id_;                       // the object's number in the process, for the trace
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
