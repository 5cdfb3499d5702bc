// The inside of the service double, shared by its two source files.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/support/fake_services.h"

namespace kavrel_test {

// Marks the calling thread as inside the double for the length of a scope (see
// insideServiceDouble); scopes nest.
class DoubleScope {
 public:
  DoubleScope();
  ~DoubleScope();
  DoubleScope(const DoubleScope&) = delete;
  DoubleScope& operator=(const DoubleScope&) = delete;
};

// The replies scripted for one object (or for every object and C function).
struct ScriptBook {
  std::map<std::string, std::deque<Reply>> once;
  std::map<std::string, Reply> always;

  // The next reply for op: one-shot ones first, then the persistent one.
  bool take(const std::string& op, Reply& out);
};

struct FakeServicesImpl {
  mutable std::mutex m;
  uint64_t seq = 0;
  // Bumped by reset, so that calls still running across a reset do not touch the
  // new log.
  uint64_t generation = 0;
  std::vector<RecordedCall> log;
  // Off: calls are answered as scripted but not written into log.
  std::atomic<bool> recording{true};

  ScriptBook global;
  std::map<const void*, ScriptBook> perObject;

  uint16_t blockSize = 16;
  std::deque<std::shared_ptr<FakeFpgaSession>> prepared;
  std::vector<std::shared_ptr<FakeFpgaSession>> handedOut;
  std::vector<std::unique_ptr<FakeTraditionalSession>> traditionals;
  std::vector<std::unique_ptr<FakeHost>> hosts;
  // Objects from before a reset that the library may still hold: those it had
  // not given back. Everything it had given back is freed at the reset, so that
  // a use after that is a use after free, which a sanitizer reports.
  std::vector<std::shared_ptr<void>> retired;

  std::multiset<uint32_t> liveHandles;
  std::vector<uint32_t> slotUse;         // live handles by slot, for the lowest free slot
  std::map<uint32_t, uint32_t> nextTag;  // by slot
  std::set<uint32_t> populated;
  std::vector<std::string> anomalies;

  // Forgets the state; returns the objects to free once the lock is given up
  // (a session object's destructor takes it).
  std::vector<std::shared_ptr<void>> resetLocked();
  uint32_t generateHandleLocked(uint32_t bits);
  void adoptHandleLocked(uint32_t handle);
  // Gives a live handle back; false when it was not live.
  bool releaseHandleLocked(uint32_t handle);
  // The interface version of a session object nobody prepared.
  static constexpr int32_t kDefaultVersion = 3;
  // Hands out a session object: prepared, or new (of the given version, else
  // the default one).
  std::shared_ptr<FakeFpgaSession> handOut(std::optional<int32_t> version);
};

// One call of a faked operation, from its arguments to its answer:
//   Invocation call(this, "readU32", status);
//   call.arg("offset", offset).arg("flag", flag);
//   call.enter();              // records, runs the hook, stores the code, throws
//   return call.result<uint32_t>(0);
template <typename T>
Arg makeArg(const char* name, T value) {
  Arg a;
  a.name = name;
  if constexpr (std::is_same_v<T, const char*>) {
    a.kind = Arg::Kind::kText;
    a.bits = reinterpret_cast<uintptr_t>(value);
    if (value != nullptr) a.text = value;
  } else if constexpr (std::is_pointer_v<T>) {
    a.kind = Arg::Kind::kPointer;
    a.bits = reinterpret_cast<uintptr_t>(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    a.kind = Arg::Kind::kReal;
    a.real = value;
  } else if constexpr (std::is_signed_v<T>) {
    a.bits = static_cast<uint64_t>(static_cast<int64_t>(value));
  } else {
    a.bits = static_cast<uint64_t>(value);
  }
  return a;
}

class Invocation {
 public:
  Invocation(const void* target, const char* op, trevo::CallStatus* status);
  // A call of a C function.
  explicit Invocation(const char* op)
      : Invocation(static_cast<const void*>(nullptr), op, nullptr) {}
  // A call of a session operation: also checks the session's state and version.
  Invocation(FakeFpgaSession* session, const char* op, trevo::CallStatus* status);
  ~Invocation();
  Invocation(const Invocation&) = delete;
  Invocation& operator=(const Invocation&) = delete;

  template <typename T>
  Invocation& arg(const char* name, T value) {
    if (recording_) call_.args.push_back(makeArg(name, value));
    return *this;
  }
  // Adds to the recorded call what the call handed out (a handle, an object).
  template <typename T>
  void note(const char* name, T value) {
    if (recording_) noteArg(makeArg(name, value));
  }
  // The caller's data of bytes bytes at p, copied into the record on enter()
  // unless the reply says not to.
  Invocation& data(const void* p, size_t bytes) {
    data_ = p;
    dataBytes_ = bytes;
    return *this;
  }
  // The operation needs at least this interface version.
  Invocation& needsVersion(int32_t version) {
    needsVersion_ = version;
    return *this;
  }
  // The object is given up by this call (release, close).
  Invocation& givesUp(FakeFpgaSession::State how) {
    givesUp_ = how;
    return *this;
  }

  // Takes the reply, records the call, runs the hook, stores the code in the
  // status and throws what the reply scripts.
  void enter();

  int32_t code() const { return reply_.code_; }
  // Whether defaults are written: the code is no error, or the reply asks for it.
  bool succeeded() const { return reply_.code_ >= 0 || reply_.outputsOnError_; }
  const Reply& reply() const { return reply_; }

  template <typename T>
  T result(T otherwise) const {
    return reply_.value_ ? reply_.value_->as<T>() : otherwise;
  }
  bool hasResult() const { return reply_.value_.has_value(); }
  uint32_t handleBits() const { return reply_.handleBits_; }
  const std::optional<size_t>& actualDepth() const { return reply_.actualDepth_; }
  const std::optional<size_t>& acquired() const { return reply_.acquired_; }
  const std::optional<uint32_t>& u32() const { return reply_.u32_; }

  // Writes a scripted out value, else the default when the call succeeded.
  template <typename T, typename S>
  void out(T* p, const std::optional<S>& scripted, T otherwise) const {
    if (p == nullptr) return;
    if (scripted) {
      *p = static_cast<T>(*scripted);
    } else if (succeeded()) {
      *p = otherwise;
    }
  }
  void outFlag(bool* p) const { out(p, reply_.flag_, false); }
  void outRemaining(size_t* p) const { out(p, reply_.remaining_, size_t{0}); }
  // Copies the scripted fill bytes into p, at most capacity of them.
  void fillInto(void* p, size_t capacity) const;
  // The scripted region, else a region of the session when the call succeeded.
  template <typename T>
  void outElements(T** p, FakeFpgaSession& session, size_t bytes) const {
    if (p == nullptr) return;
    if (reply_.elements_) {
      *p = static_cast<T*>(*reply_.elements_);
    } else if (succeeded()) {
      *p = static_cast<T*>(session.region(bytes));
    }
  }
  // What an acquire hands out: the region of bytes bytes, the timeout flag, the
  // number acquired (count unless scripted) and what remains.
  template <typename T>
  void outAcquired(T** elements, FakeFpgaSession& session, size_t bytes, bool* timedOut,
                   size_t* acquiredOut, size_t count, size_t* remaining) const {
    outElements(elements, session, bytes);
    outFlag(timedOut);
    out(acquiredOut, reply_.acquired_, count);
    outRemaining(remaining);
  }

 private:
  void noteArg(Arg a);

  // First, so that the whole of the invocation, its members too, counts as
  // inside the double.
  DoubleScope inside_;
  const void* target_;
  FakeFpgaSession* session_ = nullptr;
  trevo::CallStatus* status_;
  RecordedCall call_;
  Reply reply_;
  const void* data_ = nullptr;
  size_t dataBytes_ = 0;
  int32_t needsVersion_ = 0;
  std::optional<FakeFpgaSession::State> givesUp_;
  size_t index_ = 0;
  uint64_t generation_ = 0;
  bool recording_ = true;  // whether the log takes this call
  bool recorded_ = false;
};

inline FakeServicesImpl& impl() {
  return fakes().internals();
}

}  // namespace kavrel_test
